#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct ImVec2;

namespace studio {

// The script editor's code area: a multi-line text widget drawn with Dear ImGui in a child window,
// coloured by the project's Luau lexer, with a cursor and a selection, undo and redo, the clipboard,
// automatic indentation and error markers.
//
// Text is UTF-8 held in lines split at '\n' (a "\r\n" given to the widget becomes "\n"). Positions
// are (line, column), both counted from 0; columns are visual: a tab advances to the next multiple
// of the tab size and every other character, a multi-byte one included, advances one column
// (studio/scripting/TextColumns.h converts them to byte indices and back).
//
// Change flags: an edit made through this interface (InsertText, Undo, Redo) counts as a change
// reported by the next Render; typing, pasting, cutting and the keys' undo and redo count in the
// Render that handled them. SetText is no change. UI thread only.
class TextEditor {
public:
    // The colour roles; the first ten are the syntax colours of studio/scripting/SyntaxColouring.h.
    enum class PaletteIndex : std::uint8_t {
        Default,
        Keyword,
        Number,
        String,
        Punctuation,
        Preprocessor,
        Identifier,
        KnownIdentifier,
        Comment,
        MultiLineComment,
        Background,
        Cursor,
        Selection,
        ErrorMarker,
        Whitespace,
        LineNumber,
        CurrentLineFill,
        CurrentLineFillInactive,
        CurrentLineEdge,
        Count
    };
    // Packed RGBA colours (red in the low byte, as Dear ImGui's ImU32), indexed by PaletteIndex.
    using Palette = std::array<std::uint32_t, static_cast<std::size_t>(PaletteIndex::Count)>;
    // Error messages by line, counted from 1.
    using ErrorMarkers = std::map<int, std::string>;

    struct Coordinates {
        int line = 0;
        int column = 0;
        friend bool operator==(const Coordinates&, const Coordinates&) = default;
    };

    // A name the language knows, with the text shown when the mouse rests on it.
    struct Identifier {
        std::string declaration;
    };

    // What the colouring knows of the language: names coloured as keywords, names coloured as known
    // identifiers, and whether Enter repeats the indentation of the line.
    struct LanguageDefinition {
        std::string name;
        std::unordered_set<std::string> keywords;
        std::unordered_map<std::string, Identifier> identifiers;
        bool autoIndentation = false;

        // Lua 5.1: its reserved words and its standard globals; automatic indentation off.
        static const LanguageDefinition& Lua();
    };

    TextEditor();
    ~TextEditor();
    TextEditor(TextEditor&&) noexcept;
    TextEditor& operator=(TextEditor&&) noexcept;

    // Takes a copy of the definition and colours the text by it.
    void SetLanguageDefinition(const LanguageDefinition& language);
    const LanguageDefinition& GetLanguageDefinition() const;
    void SetPalette(const Palette& palette);
    const Palette& GetPalette() const;
    // The colours on a dark background; the widget starts with them.
    static const Palette& GetDarkPalette();
    // Columns per tab stop, kept between 1 and 32; 4 at first.
    void SetTabSize(int tabSize);
    int GetTabSize() const;
    // Draws blanks as dots and tabs as arrows when on; off at first.
    void SetShowWhitespaces(bool show);
    // Whether Render reads the keyboard (when its window has focus); on at first.
    void SetHandleKeyboardInputs(bool handle);
    bool IsHandleKeyboardInputsEnabled() const;
    // Lines to mark as errors; the message shows when the mouse rests on the line.
    void SetErrorMarkers(ErrorMarkers markers);
    const ErrorMarkers& GetErrorMarkers() const;

    // Replaces the whole text: the undo history and the selection are cleared, the cursor stays
    // where it was as far as the new text allows. Not reported as a change.
    void SetText(const std::string& text);
    // The whole text, lines joined by '\n'.
    std::string GetText() const;
    std::vector<std::string> GetTextLines() const;
    std::string GetSelectedText() const;
    std::string GetCurrentLineText() const;
    int GetTotalLines() const;

    // Draws the widget as the child window `title` of the given size (Dear ImGui's child sizes:
    // 0 fills the available space, a negative value leaves that much of it free) and handles its
    // keyboard (when enabled and focused) and mouse input.
    void Render(const char* title, const ImVec2& size, bool border = false);
    // Gives the widget the keyboard focus at its next Render.
    void Focus();
    // The widget had the keyboard focus during its last Render.
    bool HasFocus() const;

    // The text changed since the Render before the last one ended (see the class comment).
    bool IsTextChanged() const;
    // The last Render itself changed the text (typing, pasting, cutting, the keys' undo and redo).
    bool IsTextChangedByInput() const;
    // The keys or the mouse moved the cursor during the last Render.
    bool IsCursorPositionChanged() const;

    // The cursor, within the text.
    Coordinates GetActualCursorCoordinates() const;
    // Moves the cursor (columns are rounded to a character as TextColumns.h says); the selection
    // stays. The next Render scrolls the cursor into view.
    void SetCursorPosition(const Coordinates& position);
    // Selects from start to end (either order); the cursor stays.
    void SetSelection(const Coordinates& start, const Coordinates& end);
    bool HasSelection() const;
    void SelectAll();
    // Replaces the selection (when there is one) with the text, or inserts it at the cursor, as one
    // undo step; the cursor ends after the text and nothing is selected.
    void InsertText(const std::string& text);

    bool CanUndo() const;
    bool CanRedo() const;
    void Undo();
    void Redo();

    // The screen position of the cursor's left edge at the bottom of its line, recorded whenever
    // Render draws the cursor's line (it keeps its value while that line is out of view).
    ImVec2 GetCursorScreenPosition() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace studio
