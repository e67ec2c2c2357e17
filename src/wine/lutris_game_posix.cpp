#include "wine/lutris_game.h"

#include <yaml.h>

#include <cstring>
#include <memory>

namespace zorbin {
namespace {

// The parser and the document it loaded, freed together.
class YamlDocument {
 public:
  explicit YamlDocument(std::string_view text) {
    if (!yaml_parser_initialize(&parser_)) return;
    parserReady_ = true;
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    loaded_ = yaml_parser_load(&parser_, &document_) != 0;
  }
  ~YamlDocument() {
    if (loaded_) yaml_document_delete(&document_);
    if (parserReady_) yaml_parser_delete(&parser_);
  }
  YamlDocument(const YamlDocument&) = delete;
  YamlDocument& operator=(const YamlDocument&) = delete;

  // The root node; null for a damaged or empty text.
  yaml_node_t* Root() { return loaded_ ? yaml_document_get_root_node(&document_) : nullptr; }

  // The value of `key` in `mapping`; null when it is no mapping or lacks it.
  yaml_node_t* Member(yaml_node_t* mapping, const char* key) {
    if (mapping == nullptr || mapping->type != YAML_MAPPING_NODE) return nullptr;
    for (yaml_node_pair_t* pair = mapping->data.mapping.pairs.start; pair < mapping->data.mapping.pairs.top;
         ++pair) {
      yaml_node_t* k = yaml_document_get_node(&document_, pair->key);
      if (k != nullptr && k->type == YAML_SCALAR_NODE && Text(k) == key)
        return yaml_document_get_node(&document_, pair->value);
    }
    return nullptr;
  }

  static std::string Text(const yaml_node_t* scalar) {
    return std::string(reinterpret_cast<const char*>(scalar->data.scalar.value), scalar->data.scalar.length);
  }

 private:
  yaml_parser_t parser_{};
  yaml_document_t document_{};
  bool parserReady_ = false;
  bool loaded_ = false;
};

}  // namespace

std::optional<std::string> LutrisGamePrefix(std::string_view yaml) {
  YamlDocument document(yaml);
  const yaml_node_t* prefix = document.Member(document.Member(document.Root(), "game"), "prefix");
  if (prefix == nullptr || prefix->type != YAML_SCALAR_NODE) return std::nullopt;
  std::string text = YamlDocument::Text(prefix);
  // A plain ~ or null is YAML's null, not a folder of that name.
  if (prefix->data.scalar.style == YAML_PLAIN_SCALAR_STYLE && (text == "~" || text == "null" || text == "Null" ||
                                                                text == "NULL"))
    return std::nullopt;
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace zorbin
