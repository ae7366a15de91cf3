# Sourced by the picture's test scripts, after they set node, modules and here and define fail.
# check <html> <json> <baseline reports...> [--candidate <reports...>]: the picture checked in Chromium
# (check_picture.mjs) with every request refused, its screenshot beside it, then again in a network
# namespace of its own, without any network at all.
check() {
  local html=$1 json=$2
  shift 2
  "$node" "$here/check_picture.mjs" --modules "$modules" --html "$html" --json "$json" --baseline "$@" \
    --screenshot "${html%.html}.png" || fail "$html in Chromium, requests refused"
  unshare -n "$node" "$here/check_picture.mjs" --modules "$modules" --html "$html" --json "$json" --baseline "$@" ||
    fail "$html in Chromium without any network (unshare -n)"
}
