#include "studio/scripting/TextEditor.h"

#include "studio/scripting/SyntaxColouring.h"
#include "studio/scripting/TextColumns.h"

#include "core/Utf8.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace studio {
namespace {

// A place in the text: line and byte index into it, always at the start of a character.
struct TextPosition {
    int line = 0;
    int index = 0;
    friend auto operator<=>(const TextPosition&, const TextPosition&) = default;
};

enum class EditKind : std::uint8_t { Other, Typing, Backspace, Delete };

// One undo step: at `start`, `removed` was replaced by `added`.
struct EditRecord {
    TextPosition start;
    std::string removed;
    std::string added;
    EditKind kind = EditKind::Other;
    TextPosition cursorBefore, selectionStartBefore, selectionEndBefore;
    TextPosition cursorAfter, selectionStartAfter, selectionEndAfter;
};

// Undo steps kept; the oldest go first.
constexpr size_t kHistoryLimit = 2000;
// Lines an edit may lex past itself before the rest is left to the following frames, and lines
// each frame lexes of what is left: about half a millisecond each.
constexpr int kEditColouringBudget = 1500;
constexpr int kFrameColouringBudget = 1500;

constexpr std::uint32_t rgba(int r, int g, int b, int a = 255) {
    return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(a) << 24);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Word characters for word-wise moves and double clicks: ASCII letters, digits, '_' and every byte
// of a multi-byte character.
int characterClass(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (isBlank(c))
        return 0;
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80)
        return 1;
    return 2;
}

// The text with every "\r\n" turned into "\n".
std::string normaliseLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

// Where text inserted at `start` ends.
TextPosition endOf(TextPosition start, std::string_view text) {
    size_t lastBreak = text.rfind('\n');
    if (lastBreak == std::string_view::npos)
        return {start.line, start.index + int(text.size())};
    int breaks = int(std::count(text.begin(), text.end(), '\n'));
    return {start.line + breaks, int(text.size() - lastBreak - 1)};
}

bool keyPressed(ImGuiKey key) {
    int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index);
}

}  // namespace

class TextEditor::Impl {
public:
    Impl()
        : colourer([this](std::string_view name) {
              std::string key(name);
              if (language.keywords.count(key))
                  return SyntaxColour::Keyword;
              if (language.identifiers.count(key))
                  return SyntaxColour::KnownIdentifier;
              return SyntaxColour::Identifier;
          }),
          palette(GetDarkPalette()) {
        lines.resize(1);
        widths.assign(1, 0);
    }

    // --- text ---

    std::vector<CodeLine> lines;
    std::vector<int> widths;  // columns of each line; -1 when not measured since it changed
    LanguageDefinition language;
    SyntaxColourer colourer;
    Palette palette;
    int tabSize = 4;
    bool showWhitespaces = false;
    bool keyboardEnabled = true;
    ErrorMarkers errorMarkers;

    TextPosition cursor;
    TextPosition selectionStart;
    TextPosition selectionEnd;
    int preferredColumn = -1;  // the column that moves up and down aim for

    std::vector<EditRecord> history;
    size_t historyIndex = 0;
    bool mergeOpen = false;  // the next typed character may join the last undo step

    bool insideRender = false;
    bool changePending = false;
    bool textChanged = false;
    bool changedByInput = false;
    bool cursorChanged = false;
    bool focusRequested = false;
    bool hadFocus = false;  // the child window had the keyboard focus in the last Render
    bool scrollToCursor = false;
    ImVec2 cursorScreen{0, 0};
    double cursorActivityTime = 0;

    enum class MouseUnit { Character, Word, Line };
    bool mouseSelecting = false;
    MouseUnit mouseUnit = MouseUnit::Character;
    TextPosition mouseAnchorStart;
    TextPosition mouseAnchorEnd;

    int lastLine() const { return int(lines.size()) - 1; }
    const std::string& lineText(int line) const { return lines[size_t(line)].text; }
    int lineLength(int line) const { return int(lines[size_t(line)].text.size()); }
    TextPosition textEnd() const { return {lastLine(), lineLength(lastLine())}; }
    bool hasSelection() const { return selectionStart != selectionEnd; }
    int columnOf(TextPosition p) const { return indexToColumn(lineText(p.line), size_t(p.index), tabSize); }

    // The position within the text, on the start of the character its index falls in.
    TextPosition clamp(TextPosition p) const {
        p.line = std::clamp(p.line, 0, lastLine());
        const std::string& text = lineText(p.line);
        size_t limit = size_t(std::clamp(p.index, 0, int(text.size())));
        size_t at = 0;
        while (at < limit) {
            size_t length = utf8CharacterLength(text, at);
            if (at + length > limit)
                break;
            at += length;
        }
        p.index = int(at);
        return p;
    }

    TextPosition fromCoordinates(const Coordinates& c) const {
        int line = std::clamp(c.line, 0, lastLine());
        return {line, int(columnToIndex(lineText(line), std::max(0, c.column), tabSize))};
    }
    Coordinates toCoordinates(TextPosition p) const { return {p.line, columnOf(p)}; }

    // The start of the character before byte `index`.
    static int previousIndex(const std::string& text, int index) {
        if (index <= 0)
            return 0;
        int start = index - 1;
        int steps = 0;
        while (start > 0 && steps < 3 && (static_cast<unsigned char>(text[size_t(start)]) & 0xC0) == 0x80) {
            --start;
            ++steps;
        }
        if (int(utf8CharacterLength(text, size_t(start))) == index - start)
            return start;
        return index - 1;
    }

    TextPosition nextCharacter(TextPosition p) const {
        if (p.index < lineLength(p.line))
            return {p.line, p.index + int(utf8CharacterLength(lineText(p.line), size_t(p.index)))};
        if (p.line < lastLine())
            return {p.line + 1, 0};
        return p;
    }
    TextPosition previousCharacter(TextPosition p) const {
        if (p.index > 0)
            return {p.line, previousIndex(lineText(p.line), p.index)};
        if (p.line > 0)
            return {p.line - 1, lineLength(p.line - 1)};
        return p;
    }

    TextPosition wordRight(TextPosition p) const {
        const std::string& text = lineText(p.line);
        if (p.index >= int(text.size()))
            return nextCharacter(p);
        size_t i = size_t(p.index);
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i < text.size()) {
            int kind = characterClass(text[i]);
            while (i < text.size() && characterClass(text[i]) == kind)
                ++i;
        }
        return {p.line, int(i)};
    }
    TextPosition wordLeft(TextPosition p) const {
        const std::string& text = lineText(p.line);
        if (p.index == 0)
            return previousCharacter(p);
        size_t i = size_t(p.index);
        while (i > 0 && isBlank(text[i - 1]))
            --i;
        if (i > 0) {
            int kind = characterClass(text[i - 1]);
            while (i > 0 && characterClass(text[i - 1]) == kind)
                --i;
        }
        return {p.line, int(i)};
    }
    // The run of same-class characters around p (the one after p, else the one before it).
    std::pair<TextPosition, TextPosition> wordAt(TextPosition p) const {
        const std::string& text = lineText(p.line);
        if (text.empty())
            return {p, p};
        size_t at = size_t(p.index) < text.size() ? size_t(p.index) : text.size() - 1;
        int kind = characterClass(text[at]);
        size_t begin = at;
        size_t end = at;
        while (begin > 0 && characterClass(text[begin - 1]) == kind)
            --begin;
        while (end < text.size() && characterClass(text[end]) == kind)
            ++end;
        return {{p.line, int(begin)}, {p.line, int(end)}};
    }

    std::string textBetween(TextPosition a, TextPosition b) const {
        if (b < a)
            std::swap(a, b);
        if (a.line == b.line)
            return lineText(a.line).substr(size_t(a.index), size_t(b.index - a.index));
        std::string out = lineText(a.line).substr(size_t(a.index));
        for (int line = a.line + 1; line < b.line; ++line) {
            out += '\n';
            out += lineText(line);
        }
        out += '\n';
        out.append(lineText(b.line), 0, size_t(b.index));
        return out;
    }

    std::string wholeText() const {
        size_t total = 0;
        for (const CodeLine& line : lines)
            total += line.text.size() + 1;
        std::string out;
        out.reserve(total);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i)
                out += '\n';
            out += lines[i].text;
        }
        return out;
    }

    void noteChange() {
        if (insideRender) {
            textChanged = true;
            changedByInput = true;
        } else {
            changePending = true;
        }
    }

    // Replaces the text from a to b (a <= b) and colours what changed; returns the end of the new text.
    TextPosition replaceText(TextPosition a, TextPosition b, std::string_view text) {
        std::string tail = lineText(b.line).substr(size_t(b.index));
        CodeLine& first = lines[size_t(a.line)];
        first.text.resize(size_t(a.index));
        size_t lineBreak = text.find('\n');
        const auto lineAt = [&](int line) { return lines.begin() + std::ptrdiff_t(line); };
        const auto widthAt = [&](int line) { return widths.begin() + std::ptrdiff_t(line); };
        TextPosition end;
        if (lineBreak == std::string_view::npos) {
            first.text.append(text);
            first.text += tail;
            end = {a.line, a.index + int(text.size())};
            if (b.line > a.line) {
                lines.erase(lineAt(a.line + 1), lineAt(b.line + 1));
                widths.erase(widthAt(a.line + 1), widthAt(b.line + 1));
            }
        } else {
            first.text.append(text.substr(0, lineBreak));
            std::vector<CodeLine> added;
            size_t from = lineBreak + 1;
            for (;;) {
                size_t next = text.find('\n', from);
                CodeLine line;
                line.text = std::string(text.substr(from, next == std::string_view::npos ? std::string_view::npos : next - from));
                added.push_back(std::move(line));
                if (next == std::string_view::npos)
                    break;
                from = next + 1;
            }
            end = {a.line + int(added.size()), int(added.back().text.size())};
            added.back().text += tail;
            // Reuse the slots of removed lines, then insert or erase the difference.
            int removed = b.line - a.line;
            int reused = std::min(removed, int(added.size()));
            for (int k = 0; k < reused; ++k)
                lines[size_t(a.line + 1 + k)] = std::move(added[size_t(k)]);
            if (removed > reused) {
                lines.erase(lineAt(a.line + 1 + reused), lineAt(b.line + 1));
                widths.erase(widthAt(a.line + 1 + reused), widthAt(b.line + 1));
            } else if (int(added.size()) > reused) {
                lines.insert(lineAt(a.line + 1 + reused), std::make_move_iterator(added.begin() + reused),
                             std::make_move_iterator(added.end()));
                widths.insert(widthAt(a.line + 1 + reused), added.size() - size_t(reused), -1);
            }
        }
        for (int line = a.line; line <= end.line; ++line)
            widths[size_t(line)] = -1;
        colourer.linesReplaced(lines, a.line, b.line, end.line, kEditColouringBudget);
        noteChange();
        return end;
    }

    // --- undo history ---

    void pushRecord(EditRecord record) {
        history.resize(historyIndex);
        history.push_back(std::move(record));
        if (history.size() > kHistoryLimit)
            history.erase(history.begin(), history.begin() + std::ptrdiff_t(history.size() - kHistoryLimit));
        historyIndex = history.size();
    }

    // Replaces a..b with text as one undo step; the cursor ends after the text, nothing selected.
    void edit(TextPosition a, TextPosition b, std::string_view text, EditKind kind) {
        if (b < a)
            std::swap(a, b);
        EditRecord record;
        record.start = a;
        record.removed = textBetween(a, b);
        record.added = std::string(text);
        record.kind = kind;
        record.cursorBefore = cursor;
        record.selectionStartBefore = selectionStart;
        record.selectionEndBefore = selectionEnd;
        TextPosition end = replaceText(a, b, text);
        cursor = selectionStart = selectionEnd = end;
        record.cursorAfter = record.selectionStartAfter = record.selectionEndAfter = end;
        pushRecord(std::move(record));
        mergeOpen = true;
        afterEdit();
    }

    void afterEdit() {
        preferredColumn = -1;
        scrollToCursor = true;
        cursorActivityTime = ImGui::GetCurrentContext() ? ImGui::GetTime() : 0;
    }

    EditRecord* mergeable(EditKind kind) {
        if (!mergeOpen || historyIndex == 0 || historyIndex != history.size() || hasSelection())
            return nullptr;
        EditRecord& last = history.back();
        if (last.kind != kind || cursor != last.cursorAfter)
            return nullptr;
        return &last;
    }

    void typeText(std::string_view text) {
        if (hasSelection()) {
            edit(selectionStart, selectionEnd, text, EditKind::Typing);
            return;
        }
        // Typed characters join one undo step, which ends where a word starts after a blank.
        if (EditRecord* last = mergeable(EditKind::Typing)) {
            if (!last->added.empty() && endOf(last->start, last->added) == cursor &&
                !(isBlank(last->added.back()) && !isBlank(text.front()))) {
                TextPosition end = replaceText(cursor, cursor, text);
                last->added += text;
                cursor = selectionStart = selectionEnd = end;
                last->cursorAfter = last->selectionStartAfter = last->selectionEndAfter = end;
                afterEdit();
                return;
            }
        }
        edit(cursor, cursor, text, EditKind::Typing);
    }

    void backspace(bool word) {
        if (hasSelection()) {
            edit(selectionStart, selectionEnd, "", EditKind::Other);
            return;
        }
        TextPosition from = word ? wordLeft(cursor) : previousCharacter(cursor);
        if (from == cursor)
            return;
        if (!word && from.line == cursor.line) {
            if (EditRecord* last = mergeable(EditKind::Backspace)) {
                if (last->added.empty() && last->start == cursor) {
                    last->removed.insert(0, textBetween(from, cursor));
                    replaceText(from, cursor, "");
                    last->start = from;
                    cursor = selectionStart = selectionEnd = from;
                    last->cursorAfter = last->selectionStartAfter = last->selectionEndAfter = from;
                    afterEdit();
                    return;
                }
            }
        }
        edit(from, cursor, "", word ? EditKind::Other : EditKind::Backspace);
    }

    void deleteForward(bool word) {
        if (hasSelection()) {
            edit(selectionStart, selectionEnd, "", EditKind::Other);
            return;
        }
        TextPosition to = word ? wordRight(cursor) : nextCharacter(cursor);
        if (to == cursor)
            return;
        if (!word && to.line == cursor.line) {
            if (EditRecord* last = mergeable(EditKind::Delete)) {
                if (last->added.empty() && last->start == cursor) {
                    last->removed += textBetween(cursor, to);
                    replaceText(cursor, to, "");
                    afterEdit();
                    return;
                }
            }
        }
        edit(cursor, to, "", word ? EditKind::Other : EditKind::Delete);
    }

    void newLine() {
        std::string text = "\n";
        if (language.autoIndentation) {
            // The new line starts with the indentation of this one, as far as it lies before the cursor.
            const std::string& line = lineText(hasSelection() ? selectionStart.line : cursor.line);
            int limit = hasSelection() ? selectionStart.index : cursor.index;
            size_t indent = 0;
            while (indent < line.size() && int(indent) < limit && isBlank(line[indent]))
                ++indent;
            text.append(line, 0, indent);
        }
        edit(hasSelection() ? selectionStart : cursor, hasSelection() ? selectionEnd : cursor, text, EditKind::Other);
    }

    // Tab: a tab character, or with a selection over several lines, those lines indented (Shift:
    // unindented) by one level as one undo step.
    void tab(bool shift) {
        bool severalLines = hasSelection() && selectionStart.line != selectionEnd.line;
        if (!severalLines && !shift) {
            typeText("\t");
            return;
        }
        int first = severalLines ? selectionStart.line : cursor.line;
        int last = severalLines ? selectionEnd.line : cursor.line;
        if (severalLines && selectionEnd.index == 0 && last > first)
            --last;  // a selection ending at a line's start leaves that line alone
        std::string replacement;
        std::vector<int> indentChange(size_t(last - first + 1), 0);
        for (int line = first; line <= last; ++line) {
            const std::string& text = lineText(line);
            if (line > first)
                replacement += '\n';
            if (!shift) {
                replacement += '\t';
                replacement += text;
                indentChange[size_t(line - first)] = 1;
            } else {
                size_t remove = 0;
                if (!text.empty() && text[0] == '\t')
                    remove = 1;
                else
                    while (remove < text.size() && remove < size_t(tabSize) && text[remove] == ' ')
                        ++remove;
                replacement.append(text, remove);
                indentChange[size_t(line - first)] = -int(remove);
            }
        }
        TextPosition from{first, 0};
        TextPosition to{last, lineLength(last)};
        if (textBetween(from, to) == replacement)
            return;
        auto moved = [&](TextPosition p) {
            if (p.line < first || p.line > last)
                return p;
            p.index = std::max(0, p.index + indentChange[size_t(p.line - first)]);
            return p;
        };
        TextPosition newCursor = moved(cursor);
        TextPosition newStart = moved(selectionStart);
        TextPosition newEnd = moved(selectionEnd);
        edit(from, to, replacement, EditKind::Other);
        cursor = clamp(newCursor);
        selectionStart = clamp(newStart);
        selectionEnd = clamp(newEnd);
        EditRecord& record = history.back();
        record.cursorAfter = cursor;
        record.selectionStartAfter = selectionStart;
        record.selectionEndAfter = selectionEnd;
        mergeOpen = false;
    }

    void undo() {
        if (historyIndex == 0)
            return;
        const EditRecord& record = history[--historyIndex];
        replaceText(record.start, endOf(record.start, record.added), record.removed);
        cursor = record.cursorBefore;
        selectionStart = record.selectionStartBefore;
        selectionEnd = record.selectionEndBefore;
        mergeOpen = false;
        afterEdit();
    }

    void redo() {
        if (historyIndex >= history.size())
            return;
        const EditRecord& record = history[historyIndex++];
        replaceText(record.start, endOf(record.start, record.removed), record.added);
        cursor = record.cursorAfter;
        selectionStart = record.selectionStartAfter;
        selectionEnd = record.selectionEndAfter;
        mergeOpen = false;
        afterEdit();
    }

    // --- cursor moves ---

    // Moves the cursor; with `select` the selection grows or shrinks from its fixed end.
    void moveTo(TextPosition to, bool select, bool keepPreferredColumn = false) {
        if (select) {
            TextPosition anchor = !hasSelection()              ? cursor
                                  : cursor == selectionEnd     ? selectionStart
                                  : cursor == selectionStart   ? selectionEnd
                                                               : cursor;
            selectionStart = std::min(anchor, to);
            selectionEnd = std::max(anchor, to);
        } else {
            selectionStart = selectionEnd = to;
        }
        cursor = to;
        if (!keepPreferredColumn)
            preferredColumn = -1;
        mergeOpen = false;
        scrollToCursor = true;
        cursorActivityTime = ImGui::GetTime();
    }

    void moveVertically(int lineDelta, bool select) {
        if (preferredColumn < 0)
            preferredColumn = columnOf(cursor);
        int line = std::clamp(cursor.line + lineDelta, 0, lastLine());
        TextPosition to{line, int(columnToIndex(lineText(line), preferredColumn, tabSize))};
        if (line == cursor.line && lineDelta < 0)
            to = {0, 0};
        else if (line == cursor.line && lineDelta > 0)
            to = textEnd();
        moveTo(to, select, true);
    }

    void moveHorizontally(bool right, bool word, bool select) {
        if (!select && hasSelection() && !word) {
            moveTo(right ? selectionEnd : selectionStart, false);
            return;
        }
        TextPosition to = right ? (word ? wordRight(cursor) : nextCharacter(cursor))
                                : (word ? wordLeft(cursor) : previousCharacter(cursor));
        moveTo(to, select);
    }

    // --- clipboard ---

    void copy() {
        if (hasSelection())
            ImGui::SetClipboardText(textBetween(selectionStart, selectionEnd).c_str());
    }
    void cut() {
        if (!hasSelection())
            return;
        copy();
        edit(selectionStart, selectionEnd, "", EditKind::Other);
    }
    void paste() {
        const char* clip = ImGui::GetClipboardText();
        if (!clip || !*clip)
            return;
        std::string text = normaliseLineBreaks(clip);
        edit(hasSelection() ? selectionStart : cursor, hasSelection() ? selectionEnd : cursor, text, EditKind::Other);
    }

    // --- input ---

    float lineHeight() const { return ImGui::GetTextLineHeightWithSpacing(); }
    float characterAdvance() const { return ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), 1e9f, 0, " ").x; }

    void handleKeyboard(float pageHeight) {
        ImGuiIO& io = ImGui::GetIO();
        const bool ctrl = io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl;
        const bool shift = io.KeyShift;
        const bool alt = io.KeyAlt;
        ImGui::CaptureKeyboardFromApp(true);
        const int page = std::max(1, int(pageHeight / lineHeight()) - 1);

        if (ctrl && !alt && !shift && keyPressed(ImGuiKey_Z))
            undo();
        else if (ctrl && !alt && ((!shift && keyPressed(ImGuiKey_Y)) || (shift && keyPressed(ImGuiKey_Z))))
            redo();
        else if (!ctrl && !alt && keyPressed(ImGuiKey_UpArrow))
            moveVertically(-1, shift);
        else if (!ctrl && !alt && keyPressed(ImGuiKey_DownArrow))
            moveVertically(1, shift);
        else if (!alt && keyPressed(ImGuiKey_LeftArrow))
            moveHorizontally(false, ctrl, shift);
        else if (!alt && keyPressed(ImGuiKey_RightArrow))
            moveHorizontally(true, ctrl, shift);
        else if (!alt && keyPressed(ImGuiKey_PageUp))
            moveVertically(-page, shift);
        else if (!alt && keyPressed(ImGuiKey_PageDown))
            moveVertically(page, shift);
        else if (!alt && keyPressed(ImGuiKey_Home))
            moveTo(ctrl ? TextPosition{0, 0} : TextPosition{cursor.line, 0}, shift);
        else if (!alt && keyPressed(ImGuiKey_End))
            moveTo(ctrl ? textEnd() : TextPosition{cursor.line, lineLength(cursor.line)}, shift);
        else if (!ctrl && shift && !alt && keyPressed(ImGuiKey_Delete))
            cut();
        else if (!shift && !alt && keyPressed(ImGuiKey_Delete))
            deleteForward(ctrl);
        else if (!shift && !alt && keyPressed(ImGuiKey_Backspace))
            backspace(ctrl);
        else if (ctrl && !shift && !alt && (keyPressed(ImGuiKey_Insert) || keyPressed(ImGuiKey_C)))
            copy();
        else if (!ctrl && shift && !alt && keyPressed(ImGuiKey_Insert))
            paste();
        else if (ctrl && !shift && !alt && keyPressed(ImGuiKey_V))
            paste();
        else if (ctrl && !shift && !alt && keyPressed(ImGuiKey_X))
            cut();
        else if (ctrl && !shift && !alt && keyPressed(ImGuiKey_A))
            selectAll();
        else if (!ctrl && !alt && (keyPressed(ImGuiKey_Enter) || keyPressed(ImGuiKey_KeyPadEnter)))
            newLine();
        else if (!ctrl && !alt && keyPressed(ImGuiKey_Tab))
            tab(shift);

        // Characters typed this frame; none arrive with Ctrl alone, but AltGr may report Ctrl+Alt.
        if (!(ctrl && !alt)) {
            std::string typed;
            for (ImWchar c : io.InputQueueCharacters) {
                if (c < 32 || c == 127)
                    continue;
                brivel::appendUtf8(typed, c);
            }
            for (size_t i = 0; i < typed.size();) {
                size_t length = std::max<size_t>(1, utf8CharacterLength(typed, i));
                typeText(std::string_view(typed).substr(i, length));
                i += length;
            }
        }
        io.InputQueueCharacters.resize(0);
    }

    void selectAll() {
        selectionStart = {0, 0};
        selectionEnd = cursor = textEnd();
        mergeOpen = false;
    }

    // The character boundary nearest to a point of the text area (content coordinates: x from the
    // text's left edge, y from the first line's top).
    TextPosition positionAt(float x, float y) const {
        int line = std::clamp(int(std::floor(y / lineHeight())), 0, lastLine());
        if (y < 0)
            return {0, 0};
        const std::string& text = lineText(line);
        const float advance = characterAdvance();
        size_t index = 0;
        int column = 0;
        while (index < text.size()) {
            int next = advanceColumn(text[index], column, tabSize);
            float middle = (float(column) + float(next)) * 0.5f * advance;
            if (x < middle)
                break;
            column = next;
            index += utf8CharacterLength(text, index);
        }
        return {line, int(index)};
    }

    // Grows the selection from the word or line first clicked to the one at `at`.
    void selectUnitRange(TextPosition at) {
        TextPosition from = at;
        TextPosition to = at;
        if (mouseUnit == MouseUnit::Word) {
            auto word = wordAt(at);
            from = word.first;
            to = word.second;
        } else {
            from = {at.line, 0};
            to = at.line < lastLine() ? TextPosition{at.line + 1, 0} : TextPosition{at.line, lineLength(at.line)};
        }
        selectionStart = std::min(mouseAnchorStart, from);
        selectionEnd = std::max(mouseAnchorEnd, to);
        cursor = at < mouseAnchorStart ? from : to;
    }

    void handleMouse(ImVec2 textOrigin, float textLeftEdge) {
        ImGuiIO& io = ImGui::GetIO();
        const bool shift = io.KeyShift;
        auto mousePosition = [&] { return positionAt(io.MousePos.x - textOrigin.x, io.MousePos.y - textOrigin.y); };
        if (ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered() && !ImGui::IsAnyItemActive() && ImGui::IsMouseClicked(0)) {
            TextPosition at = mousePosition();
            if (io.MousePos.x < textLeftEdge)
                at.index = 0;
            int clicks = ImGui::GetMouseClickedCount(0);
            mergeOpen = false;
            preferredColumn = -1;
            cursorActivityTime = ImGui::GetTime();
            if (clicks >= 3) {
                mouseUnit = MouseUnit::Line;
                mouseAnchorStart = {at.line, 0};
                mouseAnchorEnd = at.line < lastLine() ? TextPosition{at.line + 1, 0} : TextPosition{at.line, lineLength(at.line)};
                selectionStart = mouseAnchorStart;
                selectionEnd = cursor = mouseAnchorEnd;
            } else if (clicks == 2) {
                mouseUnit = MouseUnit::Word;
                auto word = wordAt(at);
                mouseAnchorStart = word.first;
                mouseAnchorEnd = word.second;
                selectionStart = word.first;
                selectionEnd = cursor = word.second;
            } else if (shift) {
                mouseUnit = MouseUnit::Character;
                moveTo(at, true);
                mouseAnchorStart = mouseAnchorEnd = (cursor == selectionStart ? selectionEnd : selectionStart);
            } else {
                mouseUnit = MouseUnit::Character;
                mouseAnchorStart = mouseAnchorEnd = at;
                cursor = selectionStart = selectionEnd = at;
            }
            mouseSelecting = true;
        } else if (mouseSelecting && ImGui::IsMouseDown(0)) {
            TextPosition at = mousePosition();
            if (mouseUnit == MouseUnit::Character) {
                selectionStart = std::min(mouseAnchorStart, at);
                selectionEnd = std::max(mouseAnchorStart, at);
                cursor = at;
            } else {
                selectUnitRange(at);
            }
            // Dragging past the top or the bottom scrolls along.
            scrollToCursor = true;
        }
        if (!ImGui::IsMouseDown(0))
            mouseSelecting = false;
    }

    // --- drawing ---

    int longestLineColumns() {
        int longest = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (widths[i] < 0)
                widths[i] = indexToColumn(lines[i].text, lines[i].text.size(), tabSize);
            longest = std::max(longest, widths[i]);
        }
        return longest;
    }

    std::uint32_t colour(PaletteIndex index) const { return palette[size_t(index)]; }

    void drawLine(ImDrawList* draw, int line, float x, float y, float advance, float clipLeft, float clipRight) {
        const CodeLine& code = lines[size_t(line)];
        const std::string& text = code.text;
        ImFont* font = ImGui::GetFont();
        const float fontSize = ImGui::GetFontSize();
        const float lineMiddle = y + fontSize * 0.5f;
        size_t i = 0;
        int column = 0;
        while (i < text.size()) {
            float left = x + float(column) * advance;
            if (left > clipRight)
                break;
            char c = text[i];
            if (c == '\t') {
                int next = advanceColumn(c, column, tabSize);
                if (showWhitespaces) {
                    float right = x + float(next) * advance - advance * 0.3f;
                    draw->AddLine(ImVec2(left + advance * 0.2f, lineMiddle), ImVec2(right, lineMiddle), colour(PaletteIndex::Whitespace));
                    draw->AddLine(ImVec2(right - advance * 0.25f, lineMiddle - advance * 0.25f), ImVec2(right, lineMiddle),
                                  colour(PaletteIndex::Whitespace));
                    draw->AddLine(ImVec2(right - advance * 0.25f, lineMiddle + advance * 0.25f), ImVec2(right, lineMiddle),
                                  colour(PaletteIndex::Whitespace));
                }
                column = next;
                ++i;
                continue;
            }
            if (c == ' ') {
                if (showWhitespaces)
                    draw->AddCircleFilled(ImVec2(left + advance * 0.5f, lineMiddle), 1.5f, colour(PaletteIndex::Whitespace), 4);
                ++column;
                ++i;
                continue;
            }
            SyntaxColour syntax = i < code.colours.size() ? code.colours[i] : SyntaxColour::Default;
            std::uint32_t ink = palette[size_t(syntax)];
            if (static_cast<unsigned char>(c) < 0x80) {
                // A run of plain ASCII characters of one colour is drawn at once.
                size_t start = i;
                while (i < text.size() && text[i] != '\t' && text[i] != ' ' && static_cast<unsigned char>(text[i]) < 0x80 &&
                       (i < code.colours.size() ? code.colours[i] : SyntaxColour::Default) == syntax)
                    ++i;
                float right = left + float(i - start) * advance;
                if (right >= clipLeft)
                    draw->AddText(font, fontSize, ImVec2(left, y), ink, text.data() + start, text.data() + i);
                column += int(i - start);
            } else {
                // Each other character gets one column whatever its glyph's width.
                size_t length = utf8CharacterLength(text, i);
                if (left + advance >= clipLeft)
                    draw->AddText(font, fontSize, ImVec2(left, y), ink, text.data() + i, text.data() + i + length);
                i += length;
                ++column;
            }
        }
    }

    void render(const char* title, const ImVec2& size, bool border) {
        textChanged = changePending;
        changePending = false;
        changedByInput = false;
        cursorChanged = false;

        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(colour(PaletteIndex::Background)));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        // Focusing would close an open popup (a modal among them): the request waits for it.
        if (focusRequested && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
            ImGui::SetNextWindowFocus();
            focusRequested = false;
        }
        hadFocus = false;
        bool visible = ImGui::BeginChild(title, size, border,
                                         ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNavInputs);
        if (visible)
            drawContents();
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    }

    void drawContents() {
        const float advance = characterAdvance();
        const float height = lineHeight();
        const ImVec2 origin = ImGui::GetCursorScreenPos();  // the content's top left, scrolled
        const float scrollX = ImGui::GetScrollX();
        const float scrollY = ImGui::GetScrollY();
        const ImVec2 windowPos = ImGui::GetWindowPos();
        const ImVec2 windowSize = ImGui::GetWindowSize();
        const ImGuiStyle& style = ImGui::GetStyle();

        char number[16];
        int digits = std::snprintf(number, sizeof number, "%d", int(lines.size()));
        const float gutter = float(digits + 2) * advance;
        const float textLeftScreen = origin.x + scrollX + gutter;  // where the text area starts on screen
        const ImVec2 textOrigin(origin.x + gutter + advance * 0.5f, origin.y);
        const float viewWidth = windowSize.x - gutter - style.ScrollbarSize;
        const float viewHeight = windowSize.y - style.ScrollbarSize;

        // Input.
        insideRender = true;
        const TextPosition before = cursor;
        const bool focused = ImGui::IsWindowFocused();
        hadFocus = focused;
        if (focused && keyboardEnabled)
            handleKeyboard(viewHeight);
        handleMouse(textOrigin, textLeftScreen);
        cursor = clamp(cursor);
        selectionStart = clamp(selectionStart);
        selectionEnd = clamp(selectionEnd);
        insideRender = false;
        cursorChanged = cursor != before;

        if (scrollToCursor) {
            scrollToCursor = false;
            float top = float(cursor.line) * height;
            if (top < scrollY)
                ImGui::SetScrollY(top);
            else if (top + height > scrollY + viewHeight)
                ImGui::SetScrollY(top + height - viewHeight);
            float left = float(columnOf(cursor)) * advance;
            if (left < scrollX)
                ImGui::SetScrollX(std::max(0.0f, left - advance * 4));
            else if (left + advance * 4 > scrollX + viewWidth)
                ImGui::SetScrollX(left + advance * 4 - viewWidth);
        }

        ImDrawList* draw = ImGui::GetWindowDrawList();
        const int firstVisible = std::clamp(int(scrollY / height), 0, lastLine());
        const int lastVisible = std::clamp(int((scrollY + windowSize.y) / height) + 1, 0, lastLine());
        // Lines an edit left for later are coloured a budget at a time, the visible ones at once.
        if (int stale = colourer.staleFrom(); stale >= 0)
            colourer.continueColouring(lines, std::max(kFrameColouringBudget, lastVisible - stale + 2));
        const float rowLeft = windowPos.x;
        const float rowRight = windowPos.x + windowSize.x;
        const ImGuiIO& io = ImGui::GetIO();
        const bool hovered = ImGui::IsWindowHovered();
        const int hoveredLine = hovered ? int(std::floor((io.MousePos.y - origin.y) / height)) : -1;
        const ImFont* font = ImGui::GetFont();
        const float fontSize = ImGui::GetFontSize();

        for (int line = firstVisible; line <= lastVisible; ++line) {
            const float y = origin.y + float(line) * height;
            // Background of the line: error marker, else the current line's fill.
            auto marker = errorMarkers.find(line + 1);
            if (marker != errorMarkers.end()) {
                draw->AddRectFilled(ImVec2(rowLeft, y), ImVec2(rowRight, y + height), colour(PaletteIndex::ErrorMarker));
                if (line == hoveredLine) {
                    ImGui::BeginTooltip();
                    ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.45f, 1.0f), "Error at line %d:", line + 1);
                    ImGui::Separator();
                    ImGui::TextUnformatted(marker->second.c_str());
                    ImGui::EndTooltip();
                }
            } else if (line == cursor.line && !hasSelection()) {
                draw->AddRectFilled(ImVec2(textLeftScreen, y), ImVec2(rowRight, y + height),
                                    colour(focused ? PaletteIndex::CurrentLineFill : PaletteIndex::CurrentLineFillInactive));
                draw->AddRect(ImVec2(textLeftScreen, y), ImVec2(rowRight, y + height), colour(PaletteIndex::CurrentLineEdge));
            }
            // Selection.
            if (hasSelection() && line >= selectionStart.line && line <= selectionEnd.line) {
                int from = line == selectionStart.line ? columnOf(selectionStart) : 0;
                int to = line == selectionEnd.line ? columnOf(selectionEnd) : columnOf({line, lineLength(line)}) + 1;
                if (to > from) {
                    draw->PushClipRect(ImVec2(textLeftScreen, y), ImVec2(rowRight, y + height), true);
                    draw->AddRectFilled(ImVec2(textOrigin.x + float(from) * advance, y), ImVec2(textOrigin.x + float(to) * advance, y + height),
                                        colour(PaletteIndex::Selection));
                    draw->PopClipRect();
                }
            }
            // Line number, right-aligned in the gutter, which does not scroll sideways.
            int length = std::snprintf(number, sizeof number, "%d", line + 1);
            float numberWidth = float(length) * advance;
            draw->AddText(font, fontSize, ImVec2(textLeftScreen - advance - numberWidth, y), colour(PaletteIndex::LineNumber), number,
                          number + length);
            // Text and cursor, clipped to the text area.
            draw->PushClipRect(ImVec2(textLeftScreen, y), ImVec2(rowRight, y + height), true);
            drawLine(draw, line, textOrigin.x, y, advance, textLeftScreen, rowRight);
            if (line == cursor.line) {
                float x = textOrigin.x + float(columnOf(cursor)) * advance;
                cursorScreen = ImVec2(x, y + height);
                double elapsed = ImGui::GetTime() - cursorActivityTime;
                if (focused && std::fmod(elapsed, 1.0) < 0.6)
                    draw->AddRectFilled(ImVec2(x, y), ImVec2(x + std::max(1.0f, advance * 0.15f), y + height), colour(PaletteIndex::Cursor));
            }
            draw->PopClipRect();
        }

        // The declaration of a known name under the mouse.
        if (hovered && hoveredLine >= 0 && hoveredLine <= lastLine() && io.MousePos.x >= textLeftScreen &&
            errorMarkers.find(hoveredLine + 1) == errorMarkers.end()) {
            TextPosition at = positionAt(io.MousePos.x - textOrigin.x - advance * 0.5f, io.MousePos.y - origin.y);
            const CodeLine& code = lines[size_t(at.line)];
            if (size_t(at.index) < code.colours.size() && code.colours[size_t(at.index)] == SyntaxColour::KnownIdentifier) {
                size_t begin = size_t(at.index);
                size_t end = begin;
                while (begin > 0 && code.colours[begin - 1] == SyntaxColour::KnownIdentifier)
                    --begin;
                while (end < code.colours.size() && code.colours[end] == SyntaxColour::KnownIdentifier)
                    ++end;
                auto found = language.identifiers.find(code.text.substr(begin, end - begin));
                if (found != language.identifiers.end() && !found->second.declaration.empty()) {
                    ImGui::BeginTooltip();
                    ImGui::TextUnformatted(found->second.declaration.c_str());
                    ImGui::EndTooltip();
                }
            }
        }

        // The content's size, for the scroll bars.
        ImGui::Dummy(ImVec2(gutter + advance * float(longestLineColumns() + 4), float(lines.size()) * height));
    }
};

// --- LanguageDefinition ---

const TextEditor::LanguageDefinition& TextEditor::LanguageDefinition::Lua() {
    static const LanguageDefinition kLua = [] {
        LanguageDefinition language;
        language.name = "Lua";
        for (const char* word : {"and", "break", "do", "else", "elseif", "end", "false", "for", "function", "if", "in",
                                 "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while"})
            language.keywords.insert(word);
        for (const char* name : {"assert", "collectgarbage", "dofile", "error", "getfenv", "getmetatable", "ipairs", "load",
                                 "loadfile", "loadstring", "module", "next", "pairs", "pcall", "print", "rawequal", "rawget",
                                 "rawset", "require", "select", "setfenv", "setmetatable", "tonumber", "tostring", "type",
                                 "unpack", "xpcall", "_G", "_VERSION"})
            language.identifiers.emplace(name, Identifier{"Built-in function"});
        for (const char* name : {"coroutine", "debug", "io", "math", "os", "package", "string", "table"})
            language.identifiers.emplace(name, Identifier{"Built-in library"});
        return language;
    }();
    return kLua;
}

// --- TextEditor ---

TextEditor::TextEditor() : impl_(std::make_unique<Impl>()) { impl_->language = LanguageDefinition::Lua(); }
TextEditor::~TextEditor() = default;
TextEditor::TextEditor(TextEditor&&) noexcept = default;
TextEditor& TextEditor::operator=(TextEditor&&) noexcept = default;

void TextEditor::SetLanguageDefinition(const LanguageDefinition& language) {
    impl_->language = language;
    impl_->colourer.colourAll(impl_->lines);
}
const TextEditor::LanguageDefinition& TextEditor::GetLanguageDefinition() const { return impl_->language; }

void TextEditor::SetPalette(const Palette& palette) { impl_->palette = palette; }
const TextEditor::Palette& TextEditor::GetPalette() const { return impl_->palette; }

const TextEditor::Palette& TextEditor::GetDarkPalette() {
    static const Palette kDark = {
        rgba(220, 220, 220),       // Default
        rgba(86, 156, 214),        // Keyword
        rgba(181, 206, 168),       // Number
        rgba(214, 157, 133),       // String
        rgba(200, 200, 200),       // Punctuation
        rgba(197, 134, 192),       // Preprocessor
        rgba(220, 220, 220),       // Identifier
        rgba(78, 201, 176),        // KnownIdentifier
        rgba(106, 153, 85),        // Comment
        rgba(106, 153, 85),        // MultiLineComment
        rgba(30, 30, 30),          // Background
        rgba(224, 224, 224),       // Cursor
        rgba(38, 79, 120, 200),    // Selection
        rgba(170, 40, 40, 110),    // ErrorMarker
        rgba(90, 90, 90),          // Whitespace
        rgba(110, 118, 129),       // LineNumber
        rgba(255, 255, 255, 16),   // CurrentLineFill
        rgba(128, 128, 128, 16),   // CurrentLineFillInactive
        rgba(255, 255, 255, 36),   // CurrentLineEdge
    };
    return kDark;
}

void TextEditor::SetTabSize(int tabSize) {
    tabSize = std::clamp(tabSize, 1, 32);
    if (tabSize == impl_->tabSize)
        return;
    impl_->tabSize = tabSize;
    std::fill(impl_->widths.begin(), impl_->widths.end(), -1);
}
int TextEditor::GetTabSize() const { return impl_->tabSize; }
void TextEditor::SetShowWhitespaces(bool show) { impl_->showWhitespaces = show; }
void TextEditor::SetHandleKeyboardInputs(bool handle) { impl_->keyboardEnabled = handle; }
bool TextEditor::IsHandleKeyboardInputsEnabled() const { return impl_->keyboardEnabled; }
void TextEditor::SetErrorMarkers(ErrorMarkers markers) { impl_->errorMarkers = std::move(markers); }
const TextEditor::ErrorMarkers& TextEditor::GetErrorMarkers() const { return impl_->errorMarkers; }

void TextEditor::SetText(const std::string& text) {
    Impl& s = *impl_;
    std::string normal = normaliseLineBreaks(text);
    std::vector<CodeLine> lines;
    size_t from = 0;
    for (;;) {
        size_t next = normal.find('\n', from);
        CodeLine line;
        line.text = normal.substr(from, next == std::string::npos ? std::string::npos : next - from);
        lines.push_back(std::move(line));
        if (next == std::string::npos)
            break;
        from = next + 1;
    }
    s.lines = std::move(lines);
    s.widths.assign(s.lines.size(), -1);
    s.colourer.colourAll(s.lines);
    s.cursor = s.clamp(s.cursor);
    s.selectionStart = s.selectionEnd = s.cursor;
    s.history.clear();
    s.historyIndex = 0;
    s.mergeOpen = false;
    s.preferredColumn = -1;
    s.mouseSelecting = false;
}

std::string TextEditor::GetText() const { return impl_->wholeText(); }

std::vector<std::string> TextEditor::GetTextLines() const {
    std::vector<std::string> out;
    out.reserve(impl_->lines.size());
    for (const CodeLine& line : impl_->lines)
        out.push_back(line.text);
    return out;
}

std::string TextEditor::GetSelectedText() const { return impl_->textBetween(impl_->selectionStart, impl_->selectionEnd); }
std::string TextEditor::GetCurrentLineText() const { return impl_->lineText(impl_->cursor.line); }
int TextEditor::GetTotalLines() const { return int(impl_->lines.size()); }

void TextEditor::Render(const char* title, const ImVec2& size, bool border) { impl_->render(title, size, border); }
void TextEditor::Focus() { impl_->focusRequested = true; }
bool TextEditor::HasFocus() const { return impl_->hadFocus; }

bool TextEditor::IsTextChanged() const { return impl_->textChanged; }
bool TextEditor::IsTextChangedByInput() const { return impl_->changedByInput; }
bool TextEditor::IsCursorPositionChanged() const { return impl_->cursorChanged; }

TextEditor::Coordinates TextEditor::GetActualCursorCoordinates() const { return impl_->toCoordinates(impl_->clamp(impl_->cursor)); }

void TextEditor::SetCursorPosition(const Coordinates& position) {
    Impl& s = *impl_;
    s.cursor = s.fromCoordinates(position);
    s.mergeOpen = false;
    s.preferredColumn = -1;
    s.scrollToCursor = true;
}

void TextEditor::SetSelection(const Coordinates& start, const Coordinates& end) {
    Impl& s = *impl_;
    TextPosition a = s.fromCoordinates(start);
    TextPosition b = s.fromCoordinates(end);
    s.selectionStart = std::min(a, b);
    s.selectionEnd = std::max(a, b);
    s.mergeOpen = false;
}

bool TextEditor::HasSelection() const { return impl_->hasSelection(); }
void TextEditor::SelectAll() { impl_->selectAll(); }

void TextEditor::InsertText(const std::string& text) {
    Impl& s = *impl_;
    std::string normal = normaliseLineBreaks(text);
    if (s.hasSelection())
        s.edit(s.selectionStart, s.selectionEnd, normal, EditKind::Other);
    else
        s.edit(s.cursor, s.cursor, normal, EditKind::Other);
    s.mergeOpen = false;
}

bool TextEditor::CanUndo() const { return impl_->historyIndex > 0; }
bool TextEditor::CanRedo() const { return impl_->historyIndex < impl_->history.size(); }
void TextEditor::Undo() { impl_->undo(); }
void TextEditor::Redo() { impl_->redo(); }

ImVec2 TextEditor::GetCursorScreenPosition() const { return impl_->cursorScreen; }

}  // namespace studio
