# The places metrics-compare history found on clean steps (history_bench's CSV), against R's
# strucchange: breakpoints(y ~ 1, h = 5), the least-squares partition, given our number of breaks, and
# with the number BIC chooses. strucchange names the last run before a break (from 1), which is our
# first run after it (from 0).
#   Rscript history_strucchange.R STRUCCHANGE.csv
suppressPackageStartupMessages(library(strucchange))
args <- commandArgs(trailingOnly = TRUE)
rows <- read.csv(args[1], colClasses = "character")
places <- function(text) if (is.na(text) || text == "") integer(0) else sort(as.integer(strsplit(text, " ")[[1]]))
groups <- split(rows, paste(rows$series, rows$length, ifelse(sapply(rows$injected, function(t) length(places(t))) == 2, "two steps", "one step")))
cat(sprintf("%-22s %8s %12s %12s %12s %10s %10s\n", "series, runs, steps", "histories", "same places", "same count",
            "BIC places", "ours right", "BIC right"))
for (name in sort(names(groups))) {
  g <- groups[[name]]
  same <- 0; sameCount <- 0; samePlacesBic <- 0; oursRight <- 0; bicRight <- 0; withOurs <- 0
  for (i in seq_len(nrow(g))) {
    y <- as.numeric(strsplit(g$values[i], " ")[[1]])
    ours <- places(g$found[i])
    truth <- places(g$injected[i])
    full <- suppressWarnings(breakpoints(y ~ 1, h = 5))
    bic <- breakpoints(full)$breakpoints
    bic <- if (all(is.na(bic))) integer(0) else sort(as.integer(bic))
    if (length(ours) > 0) {
      withOurs <- withOurs + 1
      given <- suppressWarnings(breakpoints(full, breaks = length(ours)))$breakpoints
      if (identical(sort(as.integer(given)), ours)) same <- same + 1
    }
    if (length(bic) == length(ours)) sameCount <- sameCount + 1
    if (identical(bic, ours)) samePlacesBic <- samePlacesBic + 1
    if (identical(ours, truth)) oursRight <- oursRight + 1
    if (identical(bic, truth)) bicRight <- bicRight + 1
  }
  n <- nrow(g)
  cat(sprintf("%-22s %8d %11.0f%% %11.0f%% %11.0f%% %9.0f%% %9.0f%%\n", name, n, 100 * same / max(withOurs, 1),
              100 * sameCount / n, 100 * samePlacesBic / n, 100 * oursRight / n, 100 * bicRight / n))
}
