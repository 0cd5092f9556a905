#pragma once
// The main window's list of named connections: "connection.cfg" of the working
// directory, the selected item remembered as "cur_connection" in the settings file, and
// the list a macro loop puts in its place for a while.
#include <string>
#include <vector>

class TConnectionList {
 public:
  TConnectionList(std::string file, std::string settingsFile);

  // Start-up: the file's lines sorted, "Opto(1)" when there are none, the remembered
  // item selected when its index is in range (else none).
  void Load();

  const std::vector<std::string>& Items() const { return items_; }
  int Selected() const { return selected_; }
  std::string SelectedText() const;
  static std::string ShownText(const std::string& item);

  // The selection step: remembers the index in the settings file (throws when it cannot;
  // the selection is made all the same).
  void Select(int index);
  // Network address of the selected item; 0 (with the reason in error) when it does not parse.
  int SelectedAddress(std::string* error = nullptr) const;

  // "Подключение_" + the smallest n no item is named with.
  std::string NewConnectionName() const;
  // What the add dialog starts from: the new name, "=", and the selected item's description.
  std::string AddTemplate() const;
  // Add, replace, delete and address changes write "connection.cfg" first; when it
  // cannot be written they throw and the list stays as it was.
  void Add(const std::string& item);
  void ReplaceSelected(const std::string& item);
  void DeleteSelected();
  bool CanDelete() const { return items_.size() > 1; }

  // The address edit changed: the text it must show, and the selected item rewritten
  // (and saved) when its address differs. A selected item that does not parse throws its
  // error and stays as it was.
  std::string AddressEdited(const std::string& text);

  // A macro loop's list: in place until Restore; never saved over the user's file.
  struct Snapshot {
    std::vector<std::string> items;
    int selected = -1;
    bool generated = false;
  };
  Snapshot Save() const { return {items_, selected_, generated_}; }
  void Restore(const Snapshot& s);
  void ReplaceWithGenerated(std::vector<std::string> items);
  bool Generated() const { return generated_; }
  // Add, edit and delete throw this while a loop's list is in place.
  void RefuseWhileGenerated() const;
  // Selection inside a loop: the settings file keeps the user's own choice.
  void SelectForLoop(int index) { selected_ = index; }

 private:
  int indexOf(const std::string& item) const;
  // Saves the new list, then takes it and selects the item; a failed save changes nothing.
  void commit(std::vector<std::string> items, const std::string& toSelect);

  std::string file_, settings_;
  std::vector<std::string> items_;
  int selected_ = -1;
  bool generated_ = false;
};
