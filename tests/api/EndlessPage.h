// Update sets for the tests of the trial's bounds of processor time.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The forms of a page that never finishes coming up, whatever the machine:
// its form "Nest0" shows the page "Endless", which embeds the form "Nest1"
// kWide times; each form down to "Nest<kDeep - 1>" embeds the next kWide
// times, and the last embeds nothing. Showing the page makes a control for
// every path down, kWide to the power kDeep of them (years of processor
// time), while every form stays a few hundred bytes and the memory never
// grows.
inline std::vector<std::pair<std::string, std::string>> FormsOfAnEndlessPage()
{
    int const kWide = 16, kDeep = 12;
    auto const embedding = [&](char const* field, int next, std::string const& indent)
    {
        std::string text;
        for (int i = 0; i < kWide; ++i)
            text += indent + field + "=CFormEmbeddedForm\r\n" + indent + "{\r\n" + indent +
                    "\tControl Name=Copy" + std::to_string(i) + "\r\n" + indent +
                    "\tEmbedded Form File Name=Nest" + std::to_string(next) + "\r\n" + indent + "}\r\n";
        return text;
    };
    std::vector<std::pair<std::string, std::string>> forms = {
        {"Resources/Nest0.guiform.txt",
         "CForm\r\n{\r\n\tFields=Array\r\n\t{\r\n\t\tItem Count=1\r\n\t\tField=CFormFrameControl\r\n\t\t{\r\n"
         "\t\t\tControl Name=Endless\r\n\t\t\tFull Screen=1\r\n\t\t\tChild Controls=Array\r\n\t\t\t{\r\n"
         "\t\t\t\tItem Count=" +
             std::to_string(kWide) + "\r\n" + embedding("Child Control", 1, "\t\t\t\t") +
             "\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n"}};
    for (int level = 1; level < kDeep; ++level)
        forms.push_back({"Resources/Nest" + std::to_string(level) + ".guiform.txt",
                         "CForm\r\n{\r\n\tFields=Array\r\n\t{\r\n\t\tItem Count=" + std::to_string(kWide) +
                             "\r\n" + embedding("Field", level + 1, "\t\t") + "\t}\r\n}\r\n"});
    forms.push_back(
        {"Resources/Nest" + std::to_string(kDeep) + ".guiform.txt",
         "CForm\r\n{\r\n\tFields=Array\r\n\t{\r\n\t\tItem Count=1\r\n\t\tField=CFormEmbeddedForm\r\n"
         "\t\t{\r\n\t\t\tControl Name=Last\r\n\t\t}\r\n\t}\r\n}\r\n"});
    return forms;
}
