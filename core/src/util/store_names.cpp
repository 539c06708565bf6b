/*
 * Turns the table of the store's names into text: one function spells out a name's pattern, the
 * other sets each entry as a Markdown row in table order.
 */
#include "util/store_names.h"

namespace corvanel {

std::string shown_store_name(const StoreName& entry) {
  const std::string name(entry.name);
  switch (entry.form) {
    case StoreName::Form::Exact: return name;
    case StoreName::Form::RunTagged: return name + "{pid}-{n}";
    case StoreName::Form::RunTaggedFolder: return name + "{pid}-{n}.{folder}";
    case StoreName::Form::Temporary: return ".{name}.{pid}-{n}" + name;
  }
  // Reached only by a form outside the four enumerators, since each case returns.
  return name;
}

std::string store_names_table_markdown() {
  std::string out =
      "| name | where | written by | what it is | when the recovery removes it | proved against |\n"
      "|---|---|---|---|---|---|\n";
  for (const StoreName* entry : kStoreNames) {
    // Cells go in unescaped, so an entry's texts must hold no | character.
    out += "| `" + shown_store_name(*entry) + "` | " + std::string(entry->where) + " | " +
           std::string(entry->writer) + " | " + std::string(entry->meaning) + " | " + std::string(entry->removal) +
           " | " + std::string(entry->proof) + " |\n";
  }
  return out;
}

}  // namespace corvanel
