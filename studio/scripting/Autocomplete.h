#pragma once
// The autocomplete popup of a code area: names for the word being typed, from the completion
// engine, shown below the cursor; Up and Down choose, Enter or Tab accept, Escape hides.
//
// A frame of a code area with the popup, in this order:
//   AutocompleteKeys keys = takeAutocompleteKeys(popup, editor, codeAreaFocused);
//   editor.SetHandleKeyboardInputs(!keys.keyTaken && !keys.ctrlSpace);  // the key is the popup's
//   editor.Render("##code", size);
//   ... write the text back when editor.IsTextChanged() ...
//   followCodeArea(popup, editor, keys);
//   drawAutocomplete(popup, editor);

#include "studio/scripting/tools/LuauTools.h"

#include <string>
#include <vector>

namespace studio {

class TextEditor;

// The popup's state, kept by the code area's owner.
struct AutocompleteState {
    bool completionsVisible = false;                 // the popup is shown
    int selectedCompletion = 0;                      // the highlighted entry
    std::string completionPrefix;                    // the typed part of the word when the list was made
    std::vector<LuauTools::Completion> completions;  // the entries, in the engine's order
};

// What the popup and Ctrl+Space did with this frame's keys.
struct AutocompleteKeys {
    bool keyTaken = false;   // the popup used a key (Up, Down, Enter, Tab or Escape)
    bool ctrlSpace = false;  // Ctrl+Space asked for the list
};

// Makes the list for the word at the cursor and shows it, or hides the popup: nothing is offered
// after "--" on the line, after an odd number of quote characters, for a number, or for no word
// unless the cursor follows '.' or ':'.
void updateAutocomplete(AutocompleteState& popup, TextEditor& editor);

// Replaces the typed part of the word with `text` as one undo step and hides the popup.
void acceptCompletion(AutocompleteState& popup, TextEditor& editor, const std::string& text);

// Hides the popup.
void hideAutocomplete(AutocompleteState& popup);

// Before the code area is drawn. Only while the code area itself has the keyboard (a find or
// replace field beside it does not count): when the popup is shown, the first of Down, Up, Enter
// or Tab, Escape pressed this frame moves the highlight, accepts the highlighted entry or hides the
// popup; Ctrl+Space makes the list afresh.
AutocompleteKeys takeAutocompleteKeys(AutocompleteState& popup, TextEditor& editor, bool codeAreaFocused);

// After the code area was drawn: a change typed there refreshes the list when the byte before the
// cursor can belong to a name or is '.' or ':', and hides it otherwise; a cursor moved by the keys
// or the mouse without a change hides it. Changes made through the editor's interface (accepting,
// replacing) leave the popup as it is.
void followCodeArea(AutocompleteState& popup, TextEditor& editor, const AutocompleteKeys& keys);

// Draws the popup below the cursor when it is shown; clicking an entry accepts it.
void drawAutocomplete(AutocompleteState& popup, TextEditor& editor);

}  // namespace studio
