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
  selected_ = index >= 0 && index < static_cast<long long>(items_.size()) ? static_cast<int>(index) : -1;
}

std::string TConnectionList::SelectedText() const {
  return selected_ >= 0 && selected_ < static_cast<int>(items_.size()) ? items_[static_cast<std::size_t>(selected_)]
                                                                       : std::string();
}

std::string TConnectionList::ShownText(const std::string& item) { return ConnectionDisplayName(item); }

void TConnectionList::Select(int index) {
  selected_ = index;
  if (!generated_) TIniFile(settings_).writeInteger("common", "cur_connection", index);
}

int TConnectionList::SelectedAddress(std::string* error) const {
  try {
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
      return item.find('=') != std::string::npos && ShownText(item) == name;
    });
    if (!taken) return name;
  }
}

std::string TConnectionList::AddTemplate() const {
  const std::string item = SelectedText();
  const auto eq = item.find('=');
  return NewConnectionName() + "=" + (eq == std::string::npos ? item : item.substr(eq + 1));
}

void TConnectionList::RefuseWhileGenerated() const {
  // The loop's list would be written over the user's own connection file.
  if (generated_) throw std::runtime_error("Список подключений изменяется макрокомандой: действие недоступно");
}

void TConnectionList::selectItem(const std::string& item) {
  const auto it = std::find(items_.begin(), items_.end(), item);
  Select(it == items_.end() ? -1 : static_cast<int>(it - items_.begin()));
}

void TConnectionList::save() const { SaveConnectionList(items_, file_); }

void TConnectionList::Add(const std::string& item) {
  RefuseWhileGenerated();
  items_.push_back(item);
  SortConnectionList(items_);
  selectItem(item);
  save();
}

void TConnectionList::ReplaceSelected(const std::string& item) {
  RefuseWhileGenerated();
  if (selected_ < 0) return Add(item);
  items_[static_cast<std::size_t>(selected_)] = item;
  SortConnectionList(items_);
  selectItem(item);
  save();
}

void TConnectionList::DeleteSelected() {
  RefuseWhileGenerated();
  if (selected_ < 0 || !CanDelete()) return;
  items_.erase(items_.begin() + selected_);
  save();
  Select(0);
}

std::string TConnectionList::AddressEdited(const std::string& text) {
  long value = -1;
  if (!text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos)
    value = std::stol(text);
  if (value < 0 || value > 255) value = 0;
  if (selected_ >= 0 && value != SelectedAddress() && !generated_) {
    const std::string changed = SetNetAddress(SelectedText(), static_cast<int>(value));
    if (!changed.empty() && changed != SelectedText()) {
      items_[static_cast<std::size_t>(selected_)] = changed;
      SortConnectionList(items_);
      selectItem(changed);
      save();
    }
  }
  return std::to_string(value);
}

void TConnectionList::Restore(const Snapshot& s) {
  items_ = s.items;
  selected_ = s.selected;
  generated_ = s.generated;
}

void TConnectionList::ReplaceWithGenerated(std::vector<std::string> items) {
  items_ = std::move(items);
  generated_ = true;
  selected_ = items_.empty() ? -1 : 0;
}
