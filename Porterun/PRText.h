// Text drawing of the launcher with FreeType: one face (the stand-in for
// "Helvetica"), measured and drawn at a pixel size into the canvas.
#pragma once

#include "Porterun/PRImage.h"

#include <memory>
#include <string>
#include <vector>

class PRFont
{
public:
    ~PRFont();
    // Loads the face from a TrueType file; null when it cannot be read. The
    // file is read as glyphs are asked for; a glyph whose read fails is
    // reported and the text it is in is drawn no further.
    // When asked for, *error holds the error of the open or read that
    // failed (0 when the file is refused or damaged).
    static std::unique_ptr<PRFont> Load(const std::string& path, int* error = nullptr);
    // The launcher's face: "<Resources>/DejaVuSans.ttf", else the system copy.
    static PRFont* Helvetica();

    // Pixel size of the following measures and drawing (points at 72 dpi).
    void SetSize(double pixels);
    // Horizontal scale of the glyphs that follow (1 is the face's own width).
    void SetWidthScale(double scale);
    // Advance width of a UTF-8 text in pixels.
    int MeasureWidth(const std::string& utf8);
    // Distance between baselines, ascent above the baseline, in pixels.
    int LineHeight();
    int Ascent();
    // Splits text into lines no wider than width: at '\n', else at blanks,
    // else inside a word that alone is too wide.
    std::vector<std::string> Wrap(const std::string& utf8, int width);
    // Draws one line with its baseline at y, clipped to the canvas.
    void Draw(PRCanvas& canvas, int x, int baseline, const std::string& utf8, uint32_t colour);
    // Draws wrapped lines from the top of the box; returns the height used.
    int DrawWrapped(PRCanvas& canvas, int x, int y, int width, const std::string& utf8, uint32_t colour,
                    int clipBottom = 1 << 30);

private:
    PRFont() = default;
    // Loads a glyph into the face's slot; false when it cannot be. A glyph
    // whose read of the file failed is reported to the player, once.
    bool LoadGlyph(unsigned glyph, int loadFlags);
    // Whether the last glyph asked for failed for a read of the file.
    bool ReadFailed() const;
    template <class OnGlyph>
    long WalkGlyphs(const std::string& utf8, int loadFlags, OnGlyph onGlyph);
    struct Impl;
    std::unique_ptr<Impl> m;
};

