// Colouring by the Luau lexer, the incremental recolouring after edits against a full one, and the
// colours the code area draws.
#include "studio/scripting/SyntaxColouring.h"

#include "studio/scripting/LuauLanguage.h"
#include "studio/scripting/TextEditor.h"

#include "support/imgui/ImGuiHarness.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace studio {
namespace {

using C = SyntaxColour;

SyntaxColour nameColour(std::string_view name) {
    for (std::string_view keyword : {"local", "function", "end", "return", "if", "then", "continue", "type"})
        if (name == keyword)
            return C::Keyword;
    if (name == "print" || name == "game")
        return C::KnownIdentifier;
    return C::Identifier;
}

std::vector<CodeLine> split(const std::string& text) {
    std::vector<CodeLine> lines;
    size_t from = 0;
    for (;;) {
        size_t next = text.find('\n', from);
        lines.push_back(CodeLine{text.substr(from, next == std::string::npos ? std::string::npos : next - from), {}, true});
        if (next == std::string::npos)
            return lines;
        from = next + 1;
    }
}

std::vector<CodeLine> colourWhole(const std::string& text) {
    std::vector<CodeLine> lines = split(text);
    SyntaxColourer(nameColour).colourAll(lines);
    return lines;
}

// The colour of each byte as one letter, for readable expectations.
std::string letters(const CodeLine& line) {
    std::string out;
    for (SyntaxColour c : line.colours)
        out += "_knspaiKcm"[size_t(c)];
    return out;
}

TEST(SyntaxColouring, TokensGetTheirColours) {
    std::vector<CodeLine> lines = colourWhole("local x = print(\"hi\", 0x1F) -- note\n"
                                              "continue @native `a{x}b` --[[ block\n"
                                              "still ]] type\n"
                                              "s = [==[\n"
                                              "]] not yet\n"
                                              "]==] end");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(letters(lines[0]), "kkkkk_i_p_KKKKKpssssp_nnnnp_ccccccc");
    EXPECT_EQ(letters(lines[1]), "kkkkkkkk_aaaaaaa_sssisss_mmmmmmmmmm");
    EXPECT_EQ(letters(lines[2]), "mmmmmmmm_kkkk");
    EXPECT_EQ(letters(lines[3]), "i_p_ssss");
    EXPECT_EQ(letters(lines[4]), "ssssssssss");
    EXPECT_EQ(letters(lines[5]), "ssss_kkk");
    // Lines that start inside a block comment or a long string are not clean starts.
    EXPECT_TRUE(lines[1].cleanStart);
    EXPECT_FALSE(lines[2].cleanStart);
    EXPECT_FALSE(lines[4].cleanStart);
    EXPECT_FALSE(lines[5].cleanStart);
}

// Applies an edit of whole lines as the text widget does: the lines [first, last] are replaced,
// the rest keep their colours, and only the new lines are said to have changed.
void replaceLines(SyntaxColourer& colourer, std::vector<CodeLine>& lines, int first, int last, const std::string& text,
                  int budget) {
    std::vector<CodeLine> added = split(text);
    lines.erase(lines.begin() + first, lines.begin() + last + 1);
    lines.insert(lines.begin() + first, added.begin(), added.end());
    colourer.linesReplaced(lines, first, last, first + int(added.size()) - 1, budget);
}

std::string join(const std::vector<CodeLine>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i].text;
    return out;
}

// Compares the lines [0, end) with a colouring of the whole text.
void expectColoursOfWholeText(const std::vector<CodeLine>& lines, size_t end, const std::string& context) {
    std::vector<CodeLine> whole = colourWhole(join(lines));
    ASSERT_EQ(whole.size(), lines.size());
    for (size_t line = 0; line < end; ++line) {
        ASSERT_EQ(letters(lines[line]), letters(whole[line])) << context << ", line " << line << "\n" << join(lines);
        ASSERT_EQ(lines[line].cleanStart, whole[line].cleanStart) << context << ", line " << line << "\n" << join(lines);
    }
}

// Random edits with the pieces that open and close tokens spanning lines must colour exactly as
// colouring the whole text again, including lines far past the edit. With a small budget of lines
// per edit, the lines before the stale ones are right after every edit, and continuing the
// colouring makes every line right, however many edits came in between.
TEST(SyntaxColouring, IncrementalRecolouringMatchesAWholeColouring) {
    const std::vector<std::string> pieces = {
        "--[[", "]]", "--[==[", "]==]", "[[", "[=[", "]=]", "\"", "'", "`", "{", "}", "`a{", "}b`", "\\",
        "\\z", "--", "local", "x", " ", "\t", "\n", "\n\n", "1.5e3", "print", "@attr", "#!", "\xEF\xBB\xBF", "\xC3\xA9",
    };
    for (int budget : {1000000, 3}) {
        std::string start;
        for (int i = 0; i < 80; ++i)
            start += "local v" + std::to_string(i) + " = `n{" + std::to_string(i) + "}` -- c\n";
        std::vector<CodeLine> lines = split(start);
        SyntaxColourer colourer(nameColour);
        colourer.colourAll(lines);
        std::mt19937 random(12345);
        for (int step = 0; step < 3000; ++step) {
            int count = int(lines.size());
            int first = int(random() % unsigned(count));
            int last = std::min(count - 1, first + int(random() % 3));
            std::string text;
            for (int line = first; line <= last; ++line)
                text += (line > first ? "\n" : "") + lines[size_t(line)].text;
            // Cut a random piece out and put random pieces in.
            size_t at = text.empty() ? 0 : random() % (text.size() + 1);
            size_t remove = std::min(text.size() - at, size_t(random() % 6));
            std::string insert;
            for (unsigned k = random() % 3; k > 0; --k)
                insert += pieces[random() % pieces.size()];
            text = text.substr(0, at) + insert + text.substr(at + remove);
            if (lines.size() > 200)
                text.clear();
            const std::string context = "budget " + std::to_string(budget) + ", step " + std::to_string(step) + ", lines " +
                                        std::to_string(first) + "-" + std::to_string(last) + " become [" + text + "]";
            replaceLines(colourer, lines, first, last, text, budget);
            if (random() % 4 == 0)
                colourer.continueColouring(lines, budget);

            int stale = colourer.staleFrom();
            ASSERT_TRUE(budget < 1000000 || stale < 0) << context;
            expectColoursOfWholeText(lines, stale < 0 ? lines.size() : size_t(stale), context);
            if (step % 50 == 0 || step == 2999) {
                std::vector<CodeLine> finished = lines;
                SyntaxColourer copy = colourer;
                for (int round = 0; round < 1000 && !copy.continueColouring(finished, budget); ++round) {
                }
                ASSERT_LT(copy.staleFrom(), 0) << context;
                expectColoursOfWholeText(finished, finished.size(), context + ", finished");
            }
        }
    }
}

// A code area alone in a window with the keyboard focus, drawn in palette colours that tell the
// roles apart, read back from the draw data.
class DrawnCodeArea {
public:
    explicit DrawnCodeArea(const std::string& text) {
        // Plain lines and rectangles, so that only glyphs sample the font texture.
        ImGui::GetStyle().AntiAliasedLines = false;
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
        ImGui::GetStyle().AntiAliasedFill = false;
        for (size_t i = 0; i < palette.size(); ++i)
            palette[i] = 0xFF000000u | std::uint32_t(i + 1) * 0x010305u;
        editor.SetPalette(palette);
        editor.SetLanguageDefinition(luauLanguage());
        editor.SetText(text);
        editor.Focus();
        ui.frames(2, draw);
    }

    // Draws a frame with the cursor on `line` and returns the colour of each of the line's columns
    // as a letter (as `letters` above, but 'd' for Default and '_' where no glyph is drawn). Glyphs are found in the draw
    // data as quads that sample the font texture, and placed by their centre.
    std::string drawnLetters(int line) {
        editor.SetCursorPosition({line, 0});
        ui.frames(2, draw);
        const ImVec2 cell = editor.GetCursorScreenPosition();  // the line's bottom left
        const float height = ImGui::GetTextLineHeight();       // the widget's rows have no spacing
        const float advance = ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), 1e9f, 0, " ").x;
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        std::map<int, char> columns;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int list = 0; list < data->CmdListsCount; ++list) {
            const ImVector<ImDrawVert>& v = data->CmdLists[list]->VtxBuffer;
            for (int i = 0; i + 3 < v.Size; ++i) {
                bool glyph = true;
                for (int k = 0; k < 4; ++k)
                    glyph = glyph && (v[i + k].uv.x != white.x || v[i + k].uv.y != white.y);
                if (!glyph || v[i].pos.y != v[i + 1].pos.y || v[i].pos.x != v[i + 3].pos.x)
                    continue;
                const float centreX = (v[i].pos.x + v[i + 2].pos.x) * 0.5f;
                const float centreY = (v[i].pos.y + v[i + 2].pos.y) * 0.5f;
                if (centreY > cell.y - height && centreY < cell.y && centreX > cell.x) {
                    char letter = '?';
                    for (size_t role = 0; role <= size_t(SyntaxColour::MultiLineComment); ++role)
                        if (v[i].col == palette[role])
                            letter = "dknspaiKcm"[role];
                    columns[int(std::floor((centreX - cell.x) / advance))] = letter;
                }
                i += 3;
            }
        }
        std::string out;
        for (const auto& [column, letter] : columns) {
            out.resize(size_t(column), '_');
            out += letter;
        }
        return out;
    }

    // Vertices drawn in the given colour on the top edge of the row of `line`.
    int verticesInRow(int line, std::uint32_t colour) {
        editor.SetCursorPosition({0, 0});
        ui.frame(draw);
        const float height = ImGui::GetTextLineHeight();
        const float top = editor.GetCursorScreenPosition().y - height + float(line) * height;
        int count = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int list = 0; list < data->CmdListsCount; ++list)
            for (const ImDrawVert& v : data->CmdLists[list]->VtxBuffer)
                count += v.col == colour && std::fabs(v.pos.y - top) < 0.5f;
        return count;
    }

    test::ImGuiHarness ui;
    TextEditor editor;
    TextEditor::Palette palette{};
    std::function<void()> draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 600));
        ImGui::Begin("Script", nullptr, ImGuiWindowFlags_NoSavedSettings);
        editor.Render("##code", ImVec2(0, 0));
        ImGui::End();
    };
};

// The Luau definition decides the names: "continue" is a reserved word, "game" a global and
// "Players" a service, while Lua's own "dofile" is a plain name.
TEST(SyntaxColouring, CodeAreaDrawsTheLuauColours) {
    DrawnCodeArea area("local p = game:GetService(\"Players\") -- note\n"
                       "\tcontinue @native 0x1F Players dofile \xC3\xA9\n"
                       "x = [[ long\n"
                       "]] --[[ block ]] print");
    EXPECT_EQ(area.drawnLetters(0), "kkkkk_i_p_KKKKpiiiiiiiiiipsssssssssp_cc_cccc");
    // After a tab, columns start at 4; a character outside names is plain.
    EXPECT_EQ(area.drawnLetters(1), "____kkkkkkkk_aaaaaaa_nnnn_KKKKKKK_iiiiii_d");
    EXPECT_EQ(area.drawnLetters(2), "i_p_ss_ssss");
    EXPECT_EQ(area.drawnLetters(3), "ss_mmmm_mmmmm_mm_KKKKK");
}

// Opening a block comment turns the rest of a long script into it; closing it makes every line below
// code again, of which the keystroke colours a budget and leaves the rest to later frames. Whatever
// a frame shows is coloured by then.
TEST(SyntaxColouring, CodeAreaShowsLinesRightWhileALongRecolouringGoesOn) {
    std::string text = "--[ note\n";
    for (int i = 1; i < 20000; ++i)
        text += "local v = 1\n";
    DrawnCodeArea area(text);
    area.editor.SetCursorPosition({0, 3});
    area.ui.type("[", area.draw);
    ASSERT_EQ(area.editor.GetCurrentLineText(), "--[[ note");
    EXPECT_EQ(area.drawnLetters(19999), "mmmmm_m_m_m");
    EXPECT_EQ(area.drawnLetters(10000), "mmmmm_m_m_m");

    area.editor.SetCursorPosition({0, 4});
    area.ui.tapKey(GLFW_KEY_BACKSPACE, area.draw);
    ASSERT_EQ(area.editor.GetCurrentLineText(), "--[ note");
    EXPECT_EQ(area.drawnLetters(19998), "kkkkk_i_p_n");
    EXPECT_EQ(area.drawnLetters(0), "ccc_cccc");
    // Given frames enough, every line is right again.
    area.ui.frames(20, area.draw);
    EXPECT_EQ(area.drawnLetters(7000), "kkkkk_i_p_n");
}

// An error marker fills its line's row and shows its message when the mouse rests there.
TEST(SyntaxColouring, ErrorMarkersFillTheirRowAndExplainThemselves) {
    DrawnCodeArea area("local a =\nprint(a)\n");
    const std::uint32_t marker = area.palette[size_t(TextEditor::PaletteIndex::ErrorMarker)];
    area.editor.SetErrorMarkers({{2, "Expected identifier when parsing expression, got 'print'"}});
    EXPECT_GT(area.verticesInRow(1, marker), 0);
    EXPECT_EQ(area.verticesInRow(0, marker), 0);

    const float height = ImGui::GetTextLineHeightWithSpacing();
    const ImVec2 start = area.editor.GetCursorScreenPosition();  // bottom left of line 1
    area.ui.io().MousePos = ImVec2(start.x + 20, start.y + height * 0.5f);
    area.ui.frames(2, area.draw);
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->Active);

    area.editor.SetErrorMarkers({});
    EXPECT_EQ(area.verticesInRow(1, marker), 0);
}

}  // namespace
}  // namespace studio
