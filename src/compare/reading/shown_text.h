#pragma once

#include <ostream>
#include <string>
#include <string_view>

// How metrics-compare shows text it did not write itself. Every string a report carries (image paths,
// versions, the machine's names for itself, metric names, warning codes) and every file name is
// untrusted: anyone who can write a report, or name a file or a process, chooses it.

// For a terminal (the text form and every message): each C0 and C1 control character, DEL, the line
// and paragraph separators (U+2028, U+2029), every bidirectional control (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069) and every default-ignorable code point (U+00AD, U+200B, U+FEFF, the
// tag characters U+E0000..U+E0FFF, ...) as "\u" and four lowercase hex digits ("\U" and eight beyond
// U+FFFF), so that none can move the cursor, clear the screen, set the title or the clipboard, reorder
// what follows, or hide in a name that then reads as another; each byte that is not part of
// well-formed UTF-8 as "\x" and two hex digits. A backslash is left as it is (Windows paths
// are made of them), so "\u001b" read on a terminal may also be those six characters: the --json form
// carries every string exactly.
std::string TerminalText(std::string_view text);

// One code point as TerminalText spells it: "\u" and four lowercase hex digits ("\U" and eight beyond
// U+FFFF); also a JSON string's escape up to U+FFFF.
std::string PointEscape(char32_t point);

// A report's text in Markdown: fit for a terminal (TerminalText), then every character that
// GitHub-flavoured Markdown or the HTML it allows could read as markup escaped with a backslash, so that
// a name cannot become a link, an image, a table's column or a tag in the ticket it is pasted into; and
// each '@' followed by an empty HTML comment, which renders as nothing but ends the text an e-mail
// autolink is looked for in (the autolink extension finds "user@host.example" after escapes are read).
std::string MarkdownText(std::string_view text);

// A file's name as the forms and tables carry it: its bytes when they are UTF-8, and each byte that is
// not part of well-formed UTF-8 as "\x" and two hex digits (a Linux name may be any bytes; JSON, HTML
// and the tables' engines take only UTF-8).
std::string NameText(std::string_view bytes);

// A Windows name (UTF-16, which need not be well formed) as UTF-8: each unpaired surrogate as "\u" and
// four lowercase hex digits.
std::string NameTextOfUtf16(std::u16string_view units);

// A value that stands beside other text in one line of a page or plot, kept from reordering it: when
// it holds a right-to-left character or a bidirectional control, it is wrapped in an isolate (U+2068
// .. U+2069) after each of its own U+2069 that closes no isolate it opened is dropped (such a U+2069
// would close the wrapping isolate early and let an override inside reverse what follows). Other
// values are returned as they are.
std::string Isolated(std::string_view value);
// The same value for a <bdi> element, which isolates it: only the stray U+2069 dropped.
std::string WithoutStrayIsolateEnds(std::string_view value);

// "metrics-compare: <message>\n" on `err`, the message made fit for a terminal.
void WriteMessage(std::ostream& err, std::string_view message);
