/*
 * Turns a property list into its XML body for comparing encodings as text, and wraps such a body
 * back into XML bytes, with parsing and XML output left to the plist tree.
 */
#include "support/plist_text.h"

#include "base/plist_tree.h"

namespace nv::test {

std::string plistText(const std::vector<std::uint8_t>& bytes) {
  auto parsed = plist::parse(bytes);
  if (!parsed.root) return "<unreadable: " + parsed.error + ">";
  auto xml = plist::toXml(parsed.root.get());
  std::string out;
  bool inTag = false;
  for (std::size_t i = 0; i < xml.size(); ++i) {
    char c = xml[i];
    if (c == '<') inTag = true;
    if (c == '>') inTag = false;
    // Newlines and tabs are dropped wherever they fall outside angle brackets, inside element text
    // as well as between elements.
    if (!inTag && (c == '\n' || c == '\t')) continue;
    out += c;
  }
  auto start = out.find("<plist version=\"1.0\">");
  auto end = out.rfind("</plist>");
  if (start == std::string::npos || end == std::string::npos) return out;
  // 21 is the length of the opening plist tag searched for above.
  start += 21;
  return out.substr(start, end - start);
}

std::vector<std::uint8_t> xmlBytes(const std::string& body) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>";
  return {xml.begin(), xml.end()};
}

}  // namespace nv::test
