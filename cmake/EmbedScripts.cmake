# Writes the C++ source that carries the charting library metrics-compare inlines into its HTML
# picture: vega, vega-lite and vega-interpreter as npm published them (the packages
# npm/package-lock.json pins), each as an array of its bytes. Run at build time as a script:
#   cmake -DVEGA_PACKAGE=<dir> -DVEGA_LITE_PACKAGE=<dir> -DVEGA_INTERPRETER_PACKAGE=<dir> -DOUTPUT=<file.cpp>
#         -P EmbedScripts.cmake
# The arrays are bytes rather than string literals: a minified library is one line of half a megabyte,
# longer than compilers are required to accept as a literal, and byte arrays need no escaping.

foreach(variable VEGA_PACKAGE VEGA_LITE_PACKAGE VEGA_INTERPRETER_PACKAGE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "EmbedScripts.cmake needs -D${variable}=...")
  endif()
endforeach()

# Sets <prefix>_VERSION and <prefix>_BYTES (the array's initialiser) from <package>/<script>.
function(read_script prefix package script)
  set(package_json ${package}/package.json)
  set(path ${package}/${script})
  if(NOT EXISTS ${package_json} OR NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing: run scripts/install-deps, which installs npm/package-lock.json's packages")
  endif()
  file(READ ${package_json} manifest)
  string(JSON version GET "${manifest}" version)
  file(READ ${path} text)
  # The map the last line points to is not inlined: a browser with its tools open would look for it.
  string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*\n?$" "\n" text "${text}")
  # Inside <script>, the first "</script" ends the element, whatever JavaScript it sits in.
  string(TOLOWER "${text}" lowered)
  string(FIND "${lowered}" "</script" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${path} contains \"</script\" and cannot be inlined in a <script> element")
  endif()
  string(HEX "${text}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 24 line)
  string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
  set(${prefix}_VERSION ${version} PARENT_SCOPE)
  set(${prefix}_BYTES "${bytes}" PARENT_SCOPE)
endfunction()

read_script(VEGA ${VEGA_PACKAGE} build/vega.min.js)
read_script(VEGA_LITE ${VEGA_LITE_PACKAGE} build/vega-lite.min.js)
read_script(VEGA_INTERPRETER ${VEGA_INTERPRETER_PACKAGE} build/vega-interpreter.min.js)

set(source "// Made at build time by cmake/EmbedScripts.cmake from npm/node_modules: do not edit.
#include \"compare/picture/charting_library.h\"

namespace {

const unsigned char kVega[] = {
${VEGA_BYTES}};

const unsigned char kVegaLite[] = {
${VEGA_LITE_BYTES}};

const unsigned char kVegaInterpreter[] = {
${VEGA_INTERPRETER_BYTES}};

std::string_view TextOf(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

}  // namespace

ChartingScript VegaScript() { return {\"vega\", \"${VEGA_VERSION}\", TextOf(kVega, sizeof(kVega))}; }
ChartingScript VegaLiteScript() { return {\"vega-lite\", \"${VEGA_LITE_VERSION}\", TextOf(kVegaLite, sizeof(kVegaLite))}; }
ChartingScript VegaInterpreterScript() {
  return {\"vega-interpreter\", \"${VEGA_INTERPRETER_VERSION}\", TextOf(kVegaInterpreter, sizeof(kVegaInterpreter))};
}
")
file(WRITE ${OUTPUT} "${source}")
