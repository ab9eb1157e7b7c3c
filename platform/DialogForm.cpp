/*
 * Holds a dialog's controls in a vector in definition order and plays user actions against a
 * DialogBehaviour without any window. Open, Click, Choose and Escape first change the controls'
 * state the way the Windows controls would, then call OnInit or OnCommand, which reads and changes
 * controls by id through the DialogControls methods. End only sets a flag, so a handler's End
 * takes effect once it returns, and every later user action answers false. Unknown ids read as
 * empty, unchecked or unselected, and writes to them are ignored.
 */
#include "platform/DialogForm.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {
// Sorted combo boxes compare their items without regard to letter case.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  // Each char is passed to tolower as unsigned char, since a negative char value would be
  // undefined there.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}
} // namespace

DialogForm::DialogForm(std::vector<ControlDefinition> controls) {
  for (auto& definition : controls) {
    Control control;
    control.definition = std::move(definition);
    controls_.push_back(std::move(control));
  }
}

// A linear search in definition order, so with duplicate ids the first control wins; -1 is the
// default id of a definition and never matches.
DialogForm::Control* DialogForm::Find(int id) {
  if (id == -1)
    return nullptr;
  for (auto& control : controls_)
    if (control.definition.id == id)
      return &control;
  return nullptr;
}

const DialogForm::Control* DialogForm::Find(int id) const {
  // Shares the non-const search; nothing is changed through the cast.
  return const_cast<DialogForm*>(this)->Find(id);
}

bool DialogForm::Open(DialogBehaviour& behaviour) {
  behaviour.OnInit(*this);
  // False when OnInit already called End.
  return !ended_;
}

bool DialogForm::Click(DialogBehaviour& behaviour, int id) {
  Control* control = Find(id);
  if (ended_ || !control || !control->definition.enabled)
    return false;
  if (control->definition.kind == ControlKind::AutoCheck) {
    control->check = control->check == kChecked ? kUnchecked : kChecked;
  } else if (control->definition.kind == ControlKind::AutoRadio) {
    // The group runs from the last group start up to the next one.
    auto self = controls_.begin() + (control - controls_.data());
    auto first = self;
    // With no group start before it, the group begins at the first control. Example: A(start) B C
    // D(start), a click on C gives first A and last D, so radios A to C are cleared.
    while (first != controls_.begin() && !first->definition.groupStart)
      --first;
    auto last = self + 1;
    while (last != controls_.end() && !last->definition.groupStart)
      ++last;
    for (auto it = first; it != last; ++it)
      if (it->definition.kind == ControlKind::AutoRadio)
        it->check = kUnchecked;
    control->check = kChecked;
  }
  // The state changes before OnCommand, so the handler reads the new check.
  behaviour.OnCommand(*this, id, kNotifyClicked);
  return true;
}

bool DialogForm::Choose(DialogBehaviour& behaviour, int id, int index) {
  Control* control = Find(id);
  if (ended_ || !control || !control->definition.enabled)
    return false;
  // An out-of-range index leaves nothing selected, and the change is still notified.
  Select(id, index);
  behaviour.OnCommand(*this, id, kNotifySelectionChange);
  return true;
}

bool DialogForm::Escape(DialogBehaviour& behaviour) {
  if (ended_)
    return false;
  // Reported as a click of the Cancel id even when no control has that id.
  behaviour.OnCommand(*this, kIdCancelButton, kNotifyClicked);
  return true;
}

std::vector<std::string> DialogForm::Items(int id) const {
  const Control* control = Find(id);
  return control ? control->items : std::vector<std::string>{};
}

int DialogForm::GetCheck(int id) {
  const Control* control = Find(id);
  return control ? control->check : kUnchecked;
}

void DialogForm::SetCheck(int id, int state) {
  if (Control* control = Find(id))
    control->check = state;
}

bool DialogForm::IsEnabled(int id) {
  const Control* control = Find(id);
  return control && control->definition.enabled;
}

void DialogForm::Enable(int id, bool enabled) {
  if (Control* control = Find(id))
    control->definition.enabled = enabled;
}

std::string DialogForm::Text(int id) {
  const Control* control = Find(id);
  if (!control)
    return {};
  if (control->definition.kind == ControlKind::Combo ||
      control->definition.kind == ControlKind::SortedCombo)
    return control->selection >= 0 ? control->items[static_cast<size_t>(control->selection)] : "";
  return control->definition.text;
}

void DialogForm::AddItem(int id, const std::string& text) {
  Control* control = Find(id);
  if (!control)
    return;
  auto& items = control->items;
  if (control->definition.kind == ControlKind::SortedCombo)
    items.insert(std::upper_bound(items.begin(), items.end(), text, LessIgnoringCase), text);
  else
    items.push_back(text);
}

void DialogForm::InsertItem(int id, int index, const std::string& text) {
  Control* control = Find(id);
  if (!control)
    return;
  auto& items = control->items;
  // An index below zero or past the end appends; sorting is bypassed either way.
  if (index < 0 || static_cast<size_t>(index) > items.size())
    items.push_back(text);
  else
    items.insert(items.begin() + index, text);
}

int DialogForm::Selection(int id) {
  const Control* control = Find(id);
  return control ? control->selection : -1;
}

void DialogForm::Select(int id, int index) {
  Control* control = Find(id);
  if (!control)
    return;
  bool inRange = index >= 0 && static_cast<size_t>(index) < control->items.size();
  control->selection = inRange ? index : -1;
}

bool DialogForm::AddTooltip(int id, const std::string& text) {
  if (!Find(id))
    return false;
  tooltips_.push_back({id, text});
  return true;
}

void DialogForm::End(int result) {
  ended_ = true;
  result_ = result;
}

} // namespace platform
