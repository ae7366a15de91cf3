/*
 * Keeps the page's inline stylesheet and drawing script as raw string constants and builds the
 * page's Content-Security-Policy from SHA-256 hashes of those texts and of the three charting
 * library scripts. The hashes are taken over the very bytes the page writes between its tags
 * (PictureHtml inserts PageStyle and DrawScript unchanged), so editing either constant changes its
 * hash and the policy together. Any change to how these texts are placed in the page, even a space
 * inside the tags, would make the browser refuse them.
 */
#include "compare/picture/inlined_assets.h"

#include "compare/hashing/sha256.h"
#include "compare/picture/charting_library.h"

namespace {

// The newlines just inside the raw literal belong to the hashed text. For print, the strip grid
// drops to one column and rows and figures are kept from breaking.
constexpr const char* kStyle = R"css(
:root { color-scheme: light; }
body { font: 15px/1.45 Arial, Helvetica, sans-serif; color: #111; background: #fff;
       margin: 0 auto; max-width: 1320px; padding: 1.2rem 1.5rem 3rem; }
h1 { font-size: 1.6rem; margin: 0 0 .4rem; }
h2 { font-size: 1.25rem; margin: 2rem 0 .6rem; padding-bottom: .2rem; border-bottom: 1px solid #bbb; }
h3 { font-size: 1.05rem; margin: 1.2rem 0 .4rem; }
p, li, figcaption { max-width: 80ch; }
table { border-collapse: collapse; font-size: .9rem; margin: .4rem 0; }
th, td { border: 1px solid #bbb; padding: .2rem .5rem; text-align: left; vertical-align: top; }
thead th { background: #f0f0f0; }
td.number { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.facts td { min-width: 16rem; }
.sources { margin: .2rem 0 0; padding-left: 1.4rem; word-break: break-all; }
.code { font-family: Consolas, "DejaVu Sans Mono", monospace; font-weight: bold; }
.warnings li { margin: .25rem 0; }
.note { border-left: 4px solid #6e6e6e; padding: .3rem .7rem; background: #f4f4f4; }
figure { margin: 1rem 0 1.4rem; break-inside: avoid; }
figcaption { font-size: .88rem; color: #333; margin-top: .3rem; }
.plot svg { max-width: 100%; height: auto; }
.strips { display: grid; grid-template-columns: repeat(auto-fill, minmax(600px, 1fr)); column-gap: 1.5rem; }
details { margin: .4rem 0; }
summary { cursor: pointer; color: #004f80; }
footer { margin-top: 2.5rem; font-size: .85rem; color: #444; }
@media print {
  body { font-size: 10pt; max-width: none; padding: 0; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  .strips { grid-template-columns: 1fr; }
  table { font-size: 8pt; }
  .facts td { min-width: 0; }
  th, td { padding: .1rem .3rem; }
  td.number { white-space: normal; }
  h2, h3 { break-after: avoid; }
  tr, figure { break-inside: avoid; }
  summary { color: #111; }
}
)css";

// Each element with data-plot names a member of the picture-plots JSON, which gets the shared
// config and is drawn as SVG. Promise.all marks the body "drawn" only after every view has run.
// The first rejection instead marks it "failed" and shows the notice with the error.
constexpr const char* kDrawScript = R"js(
"use strict";
(function () {
  // vegaLite.compile answers two members: the normalised input ("normalized") and the Vega
  // definition that vega.parse takes, which is therefore the other one.
  function vegaDefinitionOf(plot) {
    const {normalized: _normalisedInput, ...vegaOutput} = vegaLite.compile(plot);
    return Object.values(vegaOutput)[0];
  }
  const picture = JSON.parse(document.getElementById("picture-plots").textContent);
  const plots = Array.from(document.querySelectorAll(".plot[data-plot]"));
  Promise.all(plots.map(async (element) => {
    const plot = Object.assign({config: picture.config}, picture.plots[element.dataset.plot]);
    // Parsed to syntax trees that the expression interpreter walks: nothing is compiled to code, so
    // the page's policy can forbid eval.
    const view = new vega.View(vega.parse(vegaDefinitionOf(plot), null, {ast: true}),
                               {renderer: "svg", container: element, hover: true, expr: vega.expressionInterpreter});
    await view.runAsync();
  })).then(() => {
    document.body.dataset.picture = "drawn";
  }, (error) => {
    document.body.dataset.picture = "failed";
    const notice = document.getElementById("picture-notice");
    notice.textContent = "The plots could not be drawn (" + error + "); the tables carry the same figures.";
    notice.hidden = false;
    console.error(error);
  });
  window.addEventListener("beforeprint", () => {
    document.querySelectorAll("details").forEach((details) => { details.open = true; });
  });
})();
)js";

}  // namespace

std::string_view PageStyle() { return kStyle; }

std::string_view DrawScript() { return kDrawScript; }

// A browser runs an inline script or style only when the hash of its exact content is listed here,
// so each text must reach the page byte for byte.
std::string PagePolicy() {
  std::string policy = "default-src 'none'; script-src";
  // The plots' JSON element is not hashed: as application/json it is data the browser never runs.
  for (const std::string_view script :
       {VegaScript().Text, VegaLiteScript().Text, VegaInterpreterScript().Text, DrawScript()})
    policy += " 'sha256-" + Sha256Base64(script) + "'";
  // No <base> may move the page's links and no form may send anywhere, which default-src does not cover.
  return policy + "; style-src 'sha256-" + Sha256Base64(PageStyle()) +
         "'; img-src data:; base-uri 'none'; form-action 'none'";
}
