/*
 * Keeps the in-memory connection list in step with the connection file and the selection
 * remembered in the settings file. Each edit copies the list, changes the copy and passes it to
 * commit, which saves before adopting it, so a save that throws leaves the list untouched. While a
 * macro loop's generated list is in place, edits are refused and selections are not written to the
 * settings file. Save and Restore snapshots bring the user's list back.
 */
#include "ConnectionList.h"

#include <algorithm>
#include <stdexcept>

#include "ConnectionStore.h"
#include "Description.h"
#include "IniFile.h"

TConnectionList::TConnectionList(std::string file, std::string settingsFile)
    : file_(std::move(file)), settings_(std::move(settingsFile)) {}

void TConnectionList::Load() {
  items_ = LoadConnectionList(file_);
  generated_ = false;
  const long long index = TIniFile(settings_).readInteger("common", "cur_connection", 0);
  // A stored index that is negative or past the end means no selection; for example
  // cur_connection=5 with three items gives -1.
  selected_ = index >= 0 && index < static_cast<long long>(items_.size()) ? static_cast<int>(index) : -1;
}

std::string TConnectionList::SelectedText() const {
  return selected_ >= 0 && selected_ < static_cast<int>(items_.size()) ? items_[static_cast<std::size_t>(selected_)]
                                                                       : std::string();
}

std::string TConnectionList::ShownText(const std::string& item) { return ConnectionDisplayName(item); }

void TConnectionList::Select(int index) {
  // The choice holds even when the settings file cannot keep it (a program folder the
  // user cannot write); the caller reports that.
  selected_ = index;
  // The index is written as given, -1 included, which happens when commit cannot find the item.
  if (!generated_) TIniFile(settings_).writeInteger("common", "cur_connection", index);
}

int TConnectionList::SelectedAddress(std::string* error) const {
  try {
    // With nothing selected, the empty text goes to GetNetAddress. Anything it throws becomes 0
    // plus the message.
    return GetNetAddress(SelectedText());
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return 0;
  }
}

std::string TConnectionList::NewConnectionName() const {
  for (int n = 1;; ++n) {
    const std::string name = "Подключение_" + std::to_string(n);
    const bool taken = std::any_of(items_.begin(), items_.end(), [&](const std::string& item) {
      // Only items with "=" carry a name. For example, with Подключение_1 and Подключение_3 taken,
      // the result is Подключение_2.
      return item.find('=') != std::string::npos && ShownText(item) == name;
    });
    if (!taken) return name;
  }
}

std::string TConnectionList::AddTemplate() const {
  const std::string item = SelectedText();
  const auto eq = item.find('=');
  // An item without "=" becomes the description as a whole; with nothing selected the template is
  // just the name and "=".
  return NewConnectionName() + "=" + (eq == std::string::npos ? item : item.substr(eq + 1));
}

void TConnectionList::RefuseWhileGenerated() const {
  // The loop's list would be written over the user's own connection file.
  if (generated_) throw std::runtime_error("Список подключений изменяется макрокомандой: действие недоступно");
}

int TConnectionList::indexOf(const std::string& item) const {
  // With duplicates, the first match is returned.
  const auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TConnectionList::commit(std::vector<std::string> items, const std::string& toSelect) {
  // The file first: when it cannot be written, the list on the screen stays what the
  // file still holds.
  SortConnectionList(items);
  SaveConnectionList(items, file_);
  items_ = std::move(items);
  Select(indexOf(toSelect));
}

void TConnectionList::Add(const std::string& item) {
  RefuseWhileGenerated();
  auto items = items_;
  items.push_back(item);
  commit(std::move(items), item);
}

void TConnectionList::ReplaceSelected(const std::string& item) {
  RefuseWhileGenerated();
  // With nothing selected, replacing becomes adding.
  if (selected_ < 0) return Add(item);
  auto items = items_;
  items[static_cast<std::size_t>(selected_)] = item;
  commit(std::move(items), item);
}

void TConnectionList::DeleteSelected() {
  RefuseWhileGenerated();
  // The last remaining item cannot be deleted. Deleting skips sorting because removing an item
  // keeps the order, and the selection goes to the first item.
  if (selected_ < 0 || !CanDelete()) return;
  auto items = items_;
  items.erase(items.begin() + selected_);
  SaveConnectionList(items, file_);
  items_ = std::move(items);
  Select(0);
}

std::string TConnectionList::AddressEdited(const std::string& text) {
  long value = -1;
  // Up to three digits are accepted, and anything else ends up as 0, so "300" and "abc" both show
  // "0".
  if (!text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos)
    value = std::stol(text);
  if (value < 0 || value > 255) value = 0;
  if (selected_ >= 0 && !generated_) {
    // A line that does not parse has no address to replace: rewriting it would glue an
    // addressing part onto text that was never a description.
    const std::string item = SelectedText();
    // GetNetAddress throws for an item that does not parse, and that error reaches the caller
    // before anything changes.
    if (value != GetNetAddress(item)) {
      const std::string changed = SetNetAddress(item, static_cast<int>(value));
      // SetNetAddress returning empty or the same text means there is nothing to save.
      if (!changed.empty() && changed != item) {
        auto items = items_;
        items[static_cast<std::size_t>(selected_)] = changed;
        commit(std::move(items), changed);
      }
    }
  }
  return std::to_string(value);
}

void TConnectionList::Restore(const Snapshot& s) {
  // Only memory is restored; neither file is written.
  items_ = s.items;
  selected_ = s.selected;
  generated_ = s.generated;
}

void TConnectionList::ReplaceWithGenerated(std::vector<std::string> items) {
  items_ = std::move(items);
  generated_ = true;
  // The first item is selected through the field, not Select, so the settings file keeps the
  // user's choice.
  selected_ = items_.empty() ? -1 : 0;
}
