/*
 * Turns rows selected with kHistoryItemColumns into HistoryItem values, and HistoryItem values
 * into ordered JSON.
 */
#include "core/store/history_item.h"

#include "core/store/statement.h"

namespace orvale {

std::optional<HistoryItem> history_item_from_row(sqlite3_stmt* row) {
  auto id = column_int(row, 0);
  auto created = column_int(row, 1);
  auto kind = column_text(row, 2);
  auto text = column_text(row, 3);
  auto raw = column_text(row, 4);
  auto app = column_text(row, 5);
  // column_real also accepts an integer, so a seconds value stored as 3 reads as 3.0 instead of
  // rejecting the row.
  auto seconds = column_real(row, 6);
  auto summary = column_text(row, 7);
  auto liked = column_int(row, 8);
  auto group = column_text(row, 9);
  auto audio = column_int(row, 10);
  auto failed = column_int(row, 11);
  // A single column of the wrong storage type rejects the whole row; no field is filled with a
  // default.
  if (!id || !created || !kind || !text || !raw || !app || !seconds || !summary || !liked || !group || !audio ||
      !failed)
    return std::nullopt;
  // The initializer follows the struct's field order, which matches the select list; the integer
  // flags liked, audio and failed become true for any nonzero value, so 2 reads as true.
  return HistoryItem{*id,       *created,        std::move(*kind),     std::move(*text),
                     std::move(*raw), std::move(*app), *seconds,         std::move(*summary),
                     *liked != 0, std::move(*group), *audio != 0,      *failed != 0};
}

void to_json(OrderedJson& json, const HistoryItem& item) {
  json = OrderedJson{{"id", item.id},           {"created", item.created}, {"kind", item.kind},
                     {"text", item.text},       {"raw", item.raw},         {"app", item.app},
                     {"seconds", item.seconds}, {"summary", item.summary}, {"liked", item.liked},
                     {"group", item.group},     {"audio", item.audio},     {"failed", item.failed}};
}

}  // namespace orvale
