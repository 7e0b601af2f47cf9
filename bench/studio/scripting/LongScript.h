#pragma once
// The script editor benchmarks' text: a 10,000-line script of ordinary game code.

#include <string>

namespace studio::bench {

// A 10,000-line script of ordinary game code, for the script tools and editor benchmarks. Line 10 holds
// the comment "--[ note", which one '[' turns into a block comment to the end of the script.
inline std::string longScript() {
    std::string text = "local Players = game:GetService(\"Players\")\nlocal Movers = {}\n";
    int lines = 2;
    for (; lines < 9; ++lines)
        text += "local setting" + std::to_string(lines) + " = " + std::to_string(lines * 3) + "\n";
    text += "--[ note\n";
    ++lines;
    for (int i = 0; lines < 9999; ++i) {
        std::string n = std::to_string(i);
        text += "function Movers.update" + n + "(part, dt)\n"
                "\tlocal speed = part:GetAttribute(\"Speed\") or 16\n"
                "\tlocal offset = Vector3.new(math.sin(dt * " + n + "), 0, math.cos(dt))\n"
                "\tfor index, child in ipairs(part:GetChildren()) do\n"
                "\t\tif child:IsA(\"BasePart\") and child.Name ~= \"Handle\" then\n"
                "\t\t\tchild.Position += offset * speed -- move " + n + "\n"
                "\t\telse\n"
                "\t\t\tprint(`skipped {child.Name} at {index}`)\n"
                "\t\tend\n"
                "\tend\n"
                "\treturn { count = #part:GetChildren(), name = part.Name }\n"
                "end\n";
        lines += 12;
    }
    text += "return Movers";
    return text;
}

}  // namespace studio::bench
