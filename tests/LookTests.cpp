// What the controls and the look and feel draw, checked pixel by pixel at 1x and 2x, and the
// embedded resources they draw with.
#include "BinaryData.h"
#include "Dial.h"
#include "EditorLnf.h"
#include "FreezeButton.h"
#include "GuiEnvironment.h"
#include "MyColours.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Draws the component, children included, into a cleared image of its size times the scale,
// rounded: an 80 x 96 dial at 2x gives 160 x 192 pixels. The transform lets the component paint in
// its own units, and untouched pixels keep alpha 0, which the tests read as nothing drawn.
juce::Image render (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float)component.getWidth() * scale),
                       juce::roundToInt ((float)component.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

// The colour of the pixel holding a point given in the component's own units.
juce::Colour at (const juce::Image& image, float scale, float x, float y)
{
    // Flooring picks the pixel covering the point: at 2x, (79.5, 95.5) lands on pixel (159, 191),
    // the last column and row of a 160 x 192 image.
    return image.getPixelAt (static_cast<int> (std::floor (x * scale)),
                             static_cast<int> (std::floor (y * scale)));
}

// Antialiased edges are stored premultiplied: unpremultiplying moves a channel by a few steps.
::testing::AssertionResult sameColour (juce::Colour actual, juce::Colour expected,
                                       juce::uint8 minimumAlpha = 255)
{
    // Each channel may be off by up to 4 of 255; alpha need only reach minimumAlpha, so a caller
    // passing 0x80 accepts half-covered edge pixels.
    const auto close = [] (juce::uint8 a, juce::uint8 b)
    { return std::abs (int (a) - int (b)) <= 4; };
    if (actual.getAlpha() >= minimumAlpha && close (actual.getRed(), expected.getRed())
        && close (actual.getGreen(), expected.getGreen())
        && close (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actual.toDisplayString (true) << " is not " << expected.toDisplayString (true);
}

// Every fully opaque pixel's colour, with how many pixels have it.
std::map<juce::uint32, int> opaqueColours (const juce::Image& image)
{
    // Keyed by packed ARGB, so colours one step apart count separately; pixels with any
    // transparency, such as antialiased edges, are left out.
    std::map<juce::uint32, int> colours;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() == 255)
                ++colours[pixel.getARGB()];
    return colours;
}

// A point on the dial's arc at the given angle (clockwise from 12 o'clock) for an 80 x 96 dial:
// centre (40, 50), radius 25, stroke 2.5, arc radius 22.5.
juce::Point<float> onArc (float angle)
{
    // Sine gives x and minus cosine gives y because angles run clockwise from straight up while y
    // grows downward: angle 0 gives (40, 27.5), the top of the arc.
    return { 40.0f + 22.5f * std::sin (angle), 50.0f - 22.5f * std::cos (angle) };
}

// Parameterised by the render scale. Each test gets a fresh processor, declared before the
// references so it exists when they bind; they assume TIME and LOOP exist in its parameter tree.
class Look : public ::testing::TestWithParam<float>
{
protected:
    PluginProcessor processor;
    juce::RangedAudioParameter& time = *processor.apvts.getParameter ("TIME");
    juce::RangedAudioParameter& loop = *processor.apvts.getParameter ("LOOP");
};
} // namespace

TEST (Palette, NineFixedColours)
{
    const std::pair<juce::Colour, juce::uint32> palette[] = {
        { MyColours::red, 0xFFF12800 },     { MyColours::blue, 0xFF055EF9 },
        { MyColours::green, 0xFF9CFE09 },   { MyColours::orange, 0xFFFF5F1F },
        { MyColours::cream, 0xFFFFFCF2 },   { MyColours::grey, 0xFFCCC5B9 },
        { MyColours::midGrey, 0xFF403D39 }, { MyColours::blackGrey, 0xFF292929 },
        { MyColours::black, 0xFF252422 },
    };
    // Each colour is compared as packed ARGB; a failure prints the expected value in hex.
    for (const auto& [colour, argb] : palette)
        EXPECT_EQ (colour.getARGB(), argb) << std::hex << argb;
}

TEST_P (Look, DialArcTrackPointerAndFocusMarks)
{
    const auto scale = GetParam();
    Dial dial (time, nullptr, MyColours::red);
    dial.setBounds (0, 0, 80, 96);
    // In radians: the arc starts 210 degrees clockwise from 12 o'clock and sweeps 300 degrees,
    // ending at 150 degrees, so its gap is at the bottom.
    const auto start = 3.6651914f;
    const auto sweep = 5.2359877f;

    struct Case
    {
        float value;
        std::vector<std::pair<float, juce::Colour>> arc; // angle, colour
    };
    // Samples stay 0.3 inside the start and 0.1 inside the end. At 50 the fill reaches start +
    // 2.62, so start + 0.5 lies in the red fill and start + sweep - 0.5 on the blackGrey track.
    const Case cases[] = {
        { 0.0f,
          { { start + 0.3f, MyColours::blackGrey },
            { start + sweep - 0.1f, MyColours::blackGrey } } },
        { 50.0f,
          { { start + 0.5f, MyColours::red }, { start + sweep - 0.5f, MyColours::blackGrey } } },
        { 100.0f, { { start + 0.3f, MyColours::red }, { start + sweep - 0.1f, MyColours::red } } },
    };
    for (const auto& c : cases)
    {
        // Set in TIME's own units, 0 to 100, converted to the normalised range; the dial is
        // rendered afresh after each value.
        time.setValueNotifyingHost (time.convertTo0to1 (c.value));
        const auto image = render (dial, scale);
        for (const auto& [angle, colour] : c.arc)
        {
            const auto p = onArc (angle);
            EXPECT_EQ (at (image, scale, p.x, p.y), colour) << c.value << " at " << angle;
        }
        // The pointer points at the value: halfway out along its angle.
        const auto angle = start + c.value / 100.0f * sweep;
        // For 50 the angle is start + 2.618 = 6.283, one full turn, so the sample lies straight up
        // at (40, 38), 12 units above the centre.
        EXPECT_EQ (
            at (image, scale, 40.0f + 12.0f * std::sin (angle), 50.0f - 12.0f * std::cos (angle)),
            MyColours::midGrey)
            << c.value;
        // Unfocused: no corner marks, and nothing drawn but the labels, arc and pointer.
        EXPECT_EQ (at (image, scale, 1.0f, 1.0f).getAlpha(), 0);
        EXPECT_EQ (at (image, scale, 79.0f, 95.0f).getAlpha(), 0);
    }

    // Focus needs the dial on the desktop; the window leaves the desktop when screen goes out of
    // scope.
    OnScreen screen (dial);
    dial.grabKeyboardFocus();
    // ASSERT ends the test here, so a missing focus is not reported as missing marks.
    ASSERT_TRUE (dial.hasKeyboardFocus (true));
    const auto focused = render (dial, scale);
    // The marks are 1.5 wide along the edges: the outermost unit is fully covered.
    for (const auto& corner : { juce::Point<float> (0.5f, 0.5f),
                                { 79.5f, 0.5f },
                                { 79.5f, 95.5f },
                                { 0.5f, 95.5f },
                                { 0.5f, 4.5f },
                                { 4.5f, 95.5f } })
        EXPECT_TRUE (sameColour (at (focused, scale, corner.x, corner.y), MyColours::midGrey, 0xF0))
            << corner.toString();
    // 10.5 is on the top edge but past a mark starting at the corner, so a longer mark would show.
    EXPECT_EQ (at (focused, scale, 10.5f, 0.5f).getAlpha(), 0) << "the marks are 5 units long";
}

TEST_P (Look, FreezeButtonColours)
{
    const auto scale = GetParam();
    FreezeButton button (loop, nullptr);
    button.setBounds (0, 0, 48, 48);

    // ASSERT_EQ inside the lambda returns from the lambda only, so later states are still checked.
    // Exactly one opaque colour must appear, on more than 100 pixels times the scale squared: 100
    // at 1x, 400 at 2x.
    const auto only = [&] (juce::Colour expected)
    {
        const auto colours = opaqueColours (render (button, scale));
        ASSERT_EQ (colours.size(), 1u);
        EXPECT_EQ (juce::Colour (colours.begin()->first), expected);
        EXPECT_GT (colours.begin()->second, 100 * scale * scale) << "the icon is drawn";
    };

    // The states in order: unfocused and off, focused and off, focused and on, unfocused and on;
    // the last two show LOOP on stays orange whatever the focus.
    only (MyColours::midGrey);
    OnScreen screen (button);
    button.grabKeyboardFocus();
    ASSERT_TRUE (button.hasKeyboardFocus (true));
    only (juce::Colour (0xFF666360));
    // Normalised 1.0 is LOOP on.
    loop.setValueNotifyingHost (1.0f);
    only (MyColours::orange);
    button.giveAwayKeyboardFocus();
    only (MyColours::orange);
}

TEST_P (Look, CornerResizerStrokes)
{
    const auto scale = GetParam();
    EditorLnf lnf;
    for (const auto hover : { false, true })
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (18 * scale),
                           juce::roundToInt (18 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        // JUCE's last two arguments are mouse-over and dragging, so the first pass draws a drag
        // without hover and still expects blackGrey: the colour follows hover alone.
        lnf.drawCornerResizer (g, 18, 18, hover, ! hover);
        // Each sample sits on the diagonal x = y at half the sum, so 24.4 gives (12.2, 12.2);
        // alpha 0x80 is enough on a stroke.
        const auto colour = hover ? MyColours::blue : MyColours::blackGrey;
        // Strokes lie on x + y = 19 + 18i (and 1.26 further) for i = 0, 0.3, 0.6, 0.9.
        for (const auto sum : { 19.0f, 24.4f, 29.8f, 35.2f })
            EXPECT_TRUE (sameColour (at (image, scale, sum / 2.0f, sum / 2.0f), colour, 0x80))
                << sum;
        // (3, 3) and (10, 2) both have x + y below 19, outside every stroke.
        EXPECT_EQ (at (image, scale, 3.0f, 3.0f).getAlpha(), 0) << "above the first stroke";
        EXPECT_EQ (at (image, scale, 10.0f, 2.0f).getAlpha(), 0);
        // No other opaque colour may appear anywhere in the image.
        for (const auto& [argb, count] : opaqueColours (image))
            EXPECT_TRUE (sameColour (juce::Colour (argb), colour));
    }
}

// Every Look test runs twice, at 1x and 2x.
INSTANTIATE_TEST_SUITE_P (OneAndTwoTimes, Look, ::testing::Values (1.0f, 2.0f));

TEST (Typeface, DefaultTextIsSetInChivoSemiBold)
{
    EditorLnf lnf;
    // With the editor's look and feel as default, a plain font resolves to its typeface.
    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
    const juce::Font font (juce::FontOptions (20.0f));
    const auto typeface = font.getTypefacePtr();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Chivo");
    EXPECT_EQ (typeface->getStyle(), "SemiBold");

    // The font's own metrics: ascender 940 and descender 250 per 1000 units, and its own widths.
    EXPECT_NEAR (font.getAscent(), 20.0f * 940.0f / 1190.0f, 0.01f);
    // Ascent checks as 20 x 940 / 1190 = 15.80, the ascender's share of ascender plus descender
    // times the height. A typeface built straight from the embedded bytes gives reference widths:
    // equal widths show the default font uses those glyphs, and a width unlike DejaVu Sans shows
    // it has not fallen back to a system font.
    const auto own = juce::Typeface::createSystemTypefaceFor (
        BinaryData::ChivoSemiBold_ttf, static_cast<size_t> (BinaryData::ChivoSemiBold_ttfSize));
    const juce::Font reference (juce::FontOptions (own).withHeight (20.0f));
    EXPECT_FLOAT_EQ (juce::GlyphArrangement::getStringWidth (font, "TIME 12.3 % -0"),
                     juce::GlyphArrangement::getStringWidth (reference, "TIME 12.3 % -0"));
    EXPECT_NE (juce::GlyphArrangement::getStringWidth (font, "TIME 12.3 % -0"),
               juce::GlyphArrangement::getStringWidth (
                   juce::Font (juce::FontOptions ("DejaVu Sans", 20.0f, 0)), "TIME 12.3 % -0"));
    // Reset before lnf is destroyed at the end of the scope, so later tests are not left with a
    // default pointing at a dead object.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (Resources, TheIconAndTheTypefaceAsEmbedded)
{
    // Exactly two resources, in this order; the name and file name lists are indexed alike.
    ASSERT_EQ (BinaryData::namedResourceListSize, 2);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "LoopIcon_svg");
    EXPECT_STREQ (BinaryData::namedResourceList[1], "ChivoSemiBold_ttf");
    EXPECT_STREQ (BinaryData::originalFilenames[0], "LoopIcon.svg");
    EXPECT_STREQ (BinaryData::originalFilenames[1], "ChivoSemiBold.ttf");
    EXPECT_EQ (BinaryData::ChivoSemiBold_ttfSize, 83148);
    // The embedded icon must be exactly as long as the file in the resources folder.
    EXPECT_EQ (BinaryData::LoopIcon_svgSize,
               juce::File (OSSEL_RESOURCES).getChildFile ("LoopIcon.svg").getSize());

    // Starting and ending with the tags shows the whole file was embedded, not a cut-off part of
    // it.
    const juce::String svg (BinaryData::LoopIcon_svg,
                            static_cast<size_t> (BinaryData::LoopIcon_svgSize));
    EXPECT_TRUE (svg.startsWith ("<svg"));
    EXPECT_TRUE (svg.endsWith ("</svg>"));
    // Read as unsigned char, each byte stays in 0 to 255 when widened to int, so the check against
    // the fixed four-byte header does not depend on whether char is signed.
    const auto* font = reinterpret_cast<const unsigned char*> (BinaryData::ChivoSemiBold_ttf);
    EXPECT_EQ (std::vector<int> (font, font + 4), (std::vector<int>{ 0, 1, 0, 0 }));
}
