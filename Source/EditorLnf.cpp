/*
 * Installs the embedded font as the default sans-serif typeface for components drawn with this
 * look and feel, and draws the corner resizer as diagonal hatching that turns blue under the
 * mouse.
 */
#include "EditorLnf.h"
#include "BinaryData.h"
#include "MyColours.h"

EditorLnf::EditorLnf()
{
    setDefaultSansSerifTypeface (juce::Typeface::createSystemTypefaceFor (
        BinaryData::ChivoSemiBold_ttf, static_cast<size_t> (BinaryData::ChivoSemiBold_ttfSize)));
}

EditorLnf::~EditorLnf() = default;

void EditorLnf::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool)
{
    const auto width = static_cast<float> (w);
    const auto height = static_cast<float> (h);
    // The stroke width is 7% of the smaller side: 1.4 for a 20 x 20 resizer.
    const auto thickness = juce::jmin (width, height) * 0.07f;

    g.setColour (isMouseOver ? MyColours::blue : MyColours::blackGrey);
    // Four pairs of strokes from the bottom edge to the right edge, overshooting both by one unit.
    for (float i = 0.0f; i < 1.0f; i += 0.3f)
    {
        g.drawLine (width * i, height + 1.0f, width + 1.0f, height * i, thickness);
        g.drawLine (width * i + thickness, height + 1.0f, width + 1.0f, height * i + thickness,
                    thickness);
    }
}
