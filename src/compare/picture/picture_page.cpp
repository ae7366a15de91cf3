#include "compare/picture/picture_page.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "compare/fleet/exclusive_file.h"
#include "compare/fleet/fleet_export.h"
#include "compare/picture/charting_library.h"
#include "compare/picture/inlined_assets.h"
#include "compare/reading/report_files.h"
#include "compare/reading/shown_text.h"

namespace {

// The C1 controls U+0080..U+009F are, in UTF-8, 0xC2 and a byte 0x80..0x9F.
bool IsC1Control(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
         static_cast<unsigned char>(text[at + 1]) >= 0x80 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

}  // namespace

std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        // A page may be written to a terminal (--form html): no control character of a report reaches it
        // as itself. The C0 controls and DEL as references, which the page reads back as the same
        // character; the C1 controls shown as the text form shows them, since a browser reads their
        // references as other characters (&#155; is a closing angle quote).
        if ((byte < 0x20 && c != '\n') || byte == 0x7F) {
          escaped += "&#" + std::to_string(byte) + ";";
        } else if (IsC1Control(text, at)) {
          escaped += PointEscape(static_cast<unsigned char>(text[++at]));
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

std::string ScriptSafeJson(const PlotDocument& document) {
  // Texts from file names may not be UTF-8: replaced, not thrown over.
  const std::string text = document.dump(-1, ' ', false, PlotDocument::error_handler_t::replace);
  std::string safe;
  safe.reserve(text.size());
  // The dump escapes the C0 controls; DEL and the C1 controls (only ever inside strings) are escaped too,
  // so that the page's bytes hold no control character a terminal acts on.
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (text[at] == '<' || byte == 0x7F) {
      safe += PointEscape(byte);
    } else if (IsC1Control(text, at)) {
      safe += PointEscape(static_cast<unsigned char>(text[++at]));
    } else {
      safe += text[at];
    }
  }
  return safe;
}

std::string ValueHtml(const std::string& value) {
  return "<bdi>" + HtmlEscaped(WithoutStrayIsolateEnds(value)) + "</bdi>";
}

std::string WarningMessageHtml(const ComparisonWarning& warning) {
  std::string html;
  std::size_t done = 0;
  for (const TextSpan& quoted : warning.Quoted) {
    if (quoted.Offset < done || quoted.Offset + quoted.Length > warning.Message.size()) continue;
    html += HtmlEscaped(warning.Message.substr(done, quoted.Offset - done)) +
            ValueHtml(warning.Message.substr(quoted.Offset, quoted.Length));
    done = quoted.Offset + quoted.Length;
  }
  return html + HtmlEscaped(warning.Message.substr(done));
}

std::string Cell(const std::string& text, bool number) {
  return std::string(number ? "<td class=\"number\">" : "<td>") + HtmlEscaped(text) + "</td>";
}

std::string ValueCell(const std::string& value) { return "<td>" + ValueHtml(value) + "</td>"; }

std::string HeaderCell(const std::string& text, const char* scope) {
  return std::string("<th scope=\"") + scope + "\">" + HtmlEscaped(text) + "</th>";
}

std::string SectionOpening(const std::string& id, const std::string& heading) {
  return "<section id=\"" + id + "\" aria-labelledby=\"" + id + "-heading\"><h2 id=\"" + id + "-heading\">" +
         HtmlEscaped(heading) + "</h2>";
}

std::string PictureHtml(const std::string& title, const std::string& lede, const std::string& sections,
                        const PlotDocument& plots, const std::string& programVersion) {
  const PlotDocument picture = {{"config", PlotConfig()}, {"plots", plots}};

  const ChartingScript vega = VegaScript();
  const ChartingScript vegaLite = VegaLiteScript();
  const ChartingScript interpreter = VegaInterpreterScript();
  const std::string plotsJson = ScriptSafeJson(picture);
  const std::string policy = PagePolicy();
  std::string html;
  html.reserve(vega.Text.size() + vegaLite.Text.size() + interpreter.Text.size() + plotsJson.size() +
               sections.size() + 20000);
  html +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
      policy +
      "\">\n"
      "<title>" +
      HtmlEscaped(title) + " - metrics-compare</title>\n<style>" + std::string(PageStyle()) +
      "</style>\n</head>\n";
  html +=
      "<body data-picture=\"pending\">\n<header>\n<h1>" + HtmlEscaped(title) + "</h1>\n<p>" +
      HtmlEscaped(lede) +
      "</p>\n"
      "<noscript><p class=\"note\">Scripts are off, so the plots are not drawn; the tables carry the same "
      "figures.</p></noscript>\n<p id=\"picture-notice\" class=\"note\" hidden></p>\n</header>\n";
  html += sections;
  html += "<footer><p>Written by metrics-compare " + HtmlEscaped(programVersion) +
          ". The plots are drawn in this page by " + std::string(vega.Name) + " " +
          std::string(vega.Version) + " (with " + std::string(interpreter.Name) + " " +
          std::string(interpreter.Version) + ") and " + std::string(vegaLite.Name) + " " +
          std::string(vegaLite.Version) + ", which it carries; it fetches nothing.</p></footer>\n";
  for (const std::string_view script : {vega.Text, vegaLite.Text, interpreter.Text}) {
    html += "<script>";
    html += script;
    html += "</script>\n";
  }
  html += "<script type=\"application/json\" id=\"picture-plots\">" + plotsJson + "</script>\n";
  html += "<script>" + std::string(DrawScript()) + "</script>\n</body>\n</html>\n";
  return html;
}

Status WritePicture(const std::string& html, const std::string& path) {
  // Written as the export writes its tables: into a file created beside the one named, under a name
  // nothing had (a link planted there is not written through), then renamed over the name, which
  // replaces a link there rather than following it, and never leaves a picture cut short under it.
  const std::filesystem::path target = PathFromUtf8(path);
  std::error_code error = std::make_error_code(std::errc::file_exists);
  std::filesystem::path partial;
  ExclusiveFile file;
  for (int attempt = 0; attempt < 16 && error == std::errc::file_exists; ++attempt) {
    partial = target;
    partial += "." + FleetTemporarySuffix() + std::string(kFleetPartialSuffix);
    file = ExclusiveFile::Create(partial, error);
  }
  if (!file.IsOpen()) return Failure{path + ": the picture cannot be written there"};
  const bool written = file.Write(html);
  if (file.Close() && written) {
    // A rename replaces a file or a link under the name (the link itself), never a folder.
    std::filesystem::rename(partial, target, error);
    if (!error) return {};
  }
  std::filesystem::remove(partial, error);
  return Failure{path + ": the picture cannot be written there"};
}
