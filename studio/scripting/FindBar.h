#pragma once
// The find bar of a code area: searches the text line by line with wrap-around, optionally
// case-sensitive, and replaces one match or all of them. Every change it makes goes through the
// editor's interface, so the next Render reports it as a change.

#include <string>

namespace studio {

class TextEditor;

// The bar's state, kept by the code area's owner.
struct FindState {
    bool findOpen = false;      // the bar is shown
    bool replaceShown = false;  // with its replace row
    bool focusFind = false;     // the find field takes the keyboard at its next drawing
    bool matchCase = false;
    std::string findText;
    std::string replaceText;
    std::string findStatus;  // "line N", "not found" or "N replaced"
};

// Selects the next match after the cursor (or the previous one before it), wrapping around the
// text, and puts the cursor at the match's end; "not found" leaves both as they were. An empty
// find text does nothing.
void findNext(FindState& find, TextEditor& editor, bool backwards);

// Replaces the selection when it is a match, then finds the next match.
void replaceOne(FindState& find, TextEditor& editor);

// Replaces every match (not overlapping, never searching replaced text) as one undo step and
// reports the count, "0 replaced" included. An empty find text does nothing.
void replaceAll(FindState& find, TextEditor& editor);

// Ctrl+F (with the selection as the find text), Ctrl+H (with the replace row), F3 and Shift+F3.
// Call only while the code area's window or one of its children has focus.
void handleFindShortcuts(FindState& find, TextEditor& editor);

// Draws the bar, when it is open, in the current window.
void drawFindBar(FindState& find, TextEditor& editor);

}  // namespace studio
