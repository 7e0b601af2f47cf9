// Colouring by the Luau lexer, and the incremental recolouring after edits against a full one.
#include "studio/scripting/SyntaxColouring.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace studio
