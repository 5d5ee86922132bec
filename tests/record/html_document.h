#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <string>
#include <vector>

// An HTML page parsed as a browser would take it (libxml2's HTML parser), asked with XPath:
// the report's tests look at its elements and their texts, never at the markup's spelling.
namespace quensel::record::test {

class HtmlDocument {
 public:
  explicit HtmlDocument(const std::string& html)
      : doc_(htmlReadMemory(html.data(), static_cast<int>(html.size()), "report.html", "UTF-8",
                            HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET)) {}
  ~HtmlDocument() { xmlFreeDoc(doc_); }
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  bool parsed() const { return doc_ != nullptr; }

  std::vector<xmlNodePtr> Nodes(const std::string& xpath, xmlNodePtr context = nullptr) const {
    std::vector<xmlNodePtr> nodes;
    xmlXPathContextPtr search = xmlXPathNewContext(doc_);
    if (context) search->node = context;
    xmlXPathObjectPtr found =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), search);
    if (found && found->nodesetval) {
      for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
        nodes.push_back(found->nodesetval->nodeTab[i]);
      }
    }
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(search);
    return nodes;
  }

  // The text a reader sees in `node`: its text nodes in order, a line break for <br>.
  static std::string Text(xmlNodePtr node) {
    std::string text;
    for (xmlNodePtr child = node->children; child; child = child->next) {
      if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
          child->content) {
        text += reinterpret_cast<const char*>(child->content);
      } else if (child->type == XML_ELEMENT_NODE) {
        text += Name(child) == "br" ? std::string("\n") : Text(child);
      }
    }
    return text;
  }
  static std::string Name(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }
  static std::string Attribute(xmlNodePtr node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
  }

  std::vector<std::string> Texts(const std::string& xpath) const {
    std::vector<std::string> texts;
    for (xmlNodePtr node : Nodes(xpath)) texts.push_back(Text(node));
    return texts;
  }
  // The texts of each row's cells, for the rows `xpath` finds.
  std::vector<std::vector<std::string>> Rows(const std::string& xpath) const {
    std::vector<std::vector<std::string>> rows;
    for (xmlNodePtr row : Nodes(xpath)) {
      std::vector<std::string> cells;
      for (xmlNodePtr cell : Nodes("./th|./td", row)) cells.push_back(Text(cell));
      rows.push_back(cells);
    }
    return rows;
  }

 private:
  htmlDocPtr doc_;
};

}  // namespace quensel::record::test
