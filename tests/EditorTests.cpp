// The editor window and its content: layout, scaling, size limits, focus order, keys and the
// shared look and feel.
#include "EditorContent.h"
#include "EditorLnf.h"
#include "GuiEnvironment.h"
#include "ParameterChange.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The content's controls, in the order it adds them.
enum Control
{
    // The values double as child indices in the content, so their order must match the order in
    // which the content adds its controls.
    timeDial,
    dampingDial,
    spaceDial,
    mixDial,
    freezeButton
};

juce::Component& control (juce::Component& content, Control which)
{
    return *content.getChildComponent (which);
}

// Finds the content by type among the editor's children and throws if there is none.
EditorContent& contentOf (PluginEditor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* content = dynamic_cast<EditorContent*> (child))
            return *content;
    throw std::runtime_error ("the editor has no content");
}

bool isEditorLnf (juce::LookAndFeel& lnf) { return dynamic_cast<EditorLnf*> (&lnf) != nullptr; }

// A key press with the given code, modifier flags and text character; 0 means no character.
juce::KeyPress key (int code, int modifiers = 0, juce::juce_wchar character = 0)
{
    return juce::KeyPress (code, juce::ModifierKeys (modifiers), character);
}
} // namespace

TEST (EditorContentLayout, ControlsAtTheirPlacesDependingOnTheWidthOnlyThroughItsHalf)
{
    PluginProcessor processor;
    EditorContent content (processor.apvts, &processor.undoManager);
    // Widths 350 and 351 share the integer half 175, so every control lands in the same place. The
    // dials sit at 175 - 150, 175 - 40 and 175 + 70 (25, 135, 245), the mix dial at 175 - 60 with
    // width 120, and the freeze button at 175 - 24.
    for (const auto width : { 350, 351 })
    {
        content.setSize (width, 460);
        EXPECT_EQ (control (content, timeDial).getBounds(), juce::Rectangle<int> (25, 50, 80, 96))
            << width;
        EXPECT_EQ (control (content, spaceDial).getBounds(), juce::Rectangle<int> (135, 50, 80, 96))
            << width;
        EXPECT_EQ (control (content, dampingDial).getBounds(),
                   juce::Rectangle<int> (245, 50, 80, 96))
            << width;
        EXPECT_EQ (control (content, mixDial).getBounds(),
                   juce::Rectangle<int> (115, 176, 120, 130))
            << width;
        EXPECT_EQ (control (content, freezeButton).getBounds(),
                   juce::Rectangle<int> (151, 316, 48, 48))
            << width;
    }
    EXPECT_EQ (content.getNumChildComponents(), 5);
    EXPECT_TRUE (content.getWantsKeyboardFocus());

    // The content paints nothing itself: around and below the controls the editor's background
    // shows.
    juce::Image image (juce::Image::ARGB, 350, 460, true);
    juce::Graphics g (image);
    content.paintEntireComponent (g, true);
    // Fully transparent pixels at these points show that the content draws nothing between and
    // below its controls.
    for (const auto& p :
         { juce::Point<int> (5, 5), { 120, 100 }, { 20, 300 }, { 175, 400 }, { 345, 455 } })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();

    // The focus order is explicit, not the screen's.
    const auto traverser = content.createKeyboardFocusTraverser();
    // Six entries: the five controls and then null, which shows the traversal ends after the mix
    // dial instead of wrapping back to the start.
    std::vector<juce::Component*> order{ traverser->getDefaultComponent (&content) };
    while (order.size() < 6)
        order.push_back (traverser->getNextComponent (order.back()));
    const std::vector<juce::Component*> expected{
        &control (content, timeDial),     &control (content, dampingDial),
        &control (content, freezeButton), &control (content, spaceDial),
        &control (content, mixDial),      nullptr
    };
    EXPECT_EQ (order, expected);
}

TEST (EditorWindow, OpensAtTheDesignSizeAndScalesTheContent)
{
    PluginProcessor processor;
    const std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto& editor = dynamic_cast<PluginEditor&> (*created);
    auto& content = contentOf (editor);

    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 350, 460));
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 350, 460));
    EXPECT_TRUE (content.getTransform().isIdentity());
    EXPECT_FALSE (editor.isResizable()) << "the host may not resize the view";
    // The host may not resize the view, yet the editor has its own corner for resizing.
    EXPECT_TRUE (editor.resizableCorner != nullptr);

    // The window's background, where no control is.
    juce::Image image (juce::Image::ARGB, 350, 460, true);
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true);
    for (const auto& p : { juce::Point<int> (5, 5), { 120, 160 }, { 20, 440 } })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), 0xFF252422u) << p.toString();

    for (const auto& [width, scale] :
         { std::pair{ 525, 1.5f }, { 700, 2.0f }, { 351, 351.0f / 350.0f } })
    {
        // Heights follow the design aspect ratio: 525 gives 690 at scale 1.5, and 351 gives
        // round(461.31), which is 461.
        editor.setSize (width, juce::roundToInt (width * 460.0f / 350.0f));
        EXPECT_EQ (content.getTransform(), juce::AffineTransform::scale (scale)) << width;
        // Resizing only changes the content's transform; its bounds stay at the design size, so
        // its layout never runs again.
        EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 350, 460))
            << "never laid out again";
        EXPECT_EQ (control (content, mixDial).getBounds(),
                   juce::Rectangle<int> (115, 176, 120, 130));
    }
    // With the last width of 351 and height of 461, the 18-pixel corner sits at 333, 443.
    EXPECT_EQ (editor.resizableCorner->getBounds(),
               juce::Rectangle<int> (351 - 18, editor.getHeight() - 18, 18, 18));
}

TEST (EditorWindow, SizeLimitsKeepTheAspectRatio)
{
    PluginProcessor processor;
    PluginEditor editor (processor);
    auto* constrainer = editor.getConstrainer();
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 350.0 / 460.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 350);
    EXPECT_EQ (constrainer->getMinimumHeight(), 460);
    EXPECT_EQ (constrainer->getMaximumWidth(), 700);
    EXPECT_EQ (constrainer->getMaximumHeight(), 920);

    // Sizes asked for by dragging the corner, and what the constrainer makes of them.
    const juce::Rectangle<int> requests[] = { { 0, 0, 100, 100 },  { 0, 0, 400, 460 },
                                              { 0, 0, 525, 690 },  { 0, 0, 600, 500 },
                                              { 0, 0, 650, 2000 }, { 0, 0, 5000, 5000 },
                                              { 0, 0, 351, 461 } };
    // Whatever size a drag asks for, the result stays within 350..700 wide with a height of width
    // × 460 / 350, to within a pixel of rounding.
    for (auto bounds : requests)
    {
        const auto asked = bounds;
        constrainer->checkBounds (bounds, editor.getBounds(), {}, false, false, true, true);
        EXPECT_GE (bounds.getWidth(), 350) << asked.toString();
        EXPECT_LE (bounds.getWidth(), 700) << asked.toString();
        EXPECT_NEAR (bounds.getHeight(), bounds.getWidth() * 460.0 / 350.0, 1.0)
            << asked.toString();
    }
    auto largest = juce::Rectangle<int> (0, 0, 5000, 5000);
    constrainer->checkBounds (largest, editor.getBounds(), {}, false, false, true, true);
    EXPECT_EQ (largest, juce::Rectangle<int> (0, 0, 700, 920));
}

TEST (EditorWindow, UndoAndRedoKeys)
{
    PluginProcessor processor;
    PluginEditor editor (processor);
    auto& mix = *processor.apvts.getParameter ("MIX");
    const auto cmdZ = key ('Z', juce::ModifierKeys::commandModifier, 'z');
    const auto cmdShiftZ =
        key ('Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'Z');

    // Cmd+Z is consumed even with nothing to undo.
    EXPECT_TRUE (editor.keyPressed (cmdZ)) << "consumed with nothing to undo";
    EXPECT_EQ (mix.getValue(), 0.5f);

    // A control's gesture, as it records itself.
    processor.undoManager.beginNewTransaction();
    // Records a change of MIX from 0.5 to 0.8 as one step, as a control would.
    processor.undoManager.perform (new ParameterChange (mix, 0.5f, 0.8f));
    EXPECT_FLOAT_EQ (mix.getValue(), 0.8f);
    EXPECT_TRUE (editor.keyPressed (cmdZ));
    EXPECT_FLOAT_EQ (mix.getValue(), 0.5f);
    EXPECT_TRUE (editor.keyPressed (cmdShiftZ));
    EXPECT_FLOAT_EQ (mix.getValue(), 0.8f);
    // Cmd+Alt+Z counts as undo too.
    EXPECT_TRUE (editor.keyPressed (
        key ('Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier, 'z')));
    EXPECT_FLOAT_EQ (mix.getValue(), 0.5f);

    // As X delivers them on Linux: lower-case key code for Ctrl+Z, upper-case with Shift.
    EXPECT_TRUE (editor.keyPressed (key ('z', juce::ModifierKeys::commandModifier, 0x1a)));
    EXPECT_FLOAT_EQ (mix.getValue(), 0.5f);
    EXPECT_TRUE (editor.keyPressed (
        key ('Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0x1a)));
    EXPECT_FLOAT_EQ (mix.getValue(), 0.8f);
    EXPECT_TRUE (editor.keyPressed (key ('z', juce::ModifierKeys::commandModifier, 0x1a)));

    // Z without Command, and Cmd+Y, are left unhandled and change nothing.
    EXPECT_FALSE (editor.keyPressed (key ('Z', 0, 'z')));
    EXPECT_FALSE (editor.keyPressed (key ('z', 0, 'z')));
    EXPECT_FALSE (editor.keyPressed (key ('Y', juce::ModifierKeys::commandModifier, 'y')));
    EXPECT_FLOAT_EQ (mix.getValue(), 0.5f);
}

// Keys go to the focused control, then bubble to the content and the editor, as the window's
// peer delivers them.
TEST (EditorWindow, TabEntryFocusOrderAndKeyBubbling)
{
    PluginProcessor processor;
    PluginEditor editor (processor);
    OnScreen screen (editor);
    auto* peer = screen.window.getPeer();
    ASSERT_NE (peer, nullptr);
    auto& content = contentOf (editor);

    content.grabKeyboardFocus();
    ASSERT_TRUE (content.hasKeyboardFocus (false));
    // Tab from the content lands on the first control in the explicit order, the time dial.
    EXPECT_TRUE (peer->handleKeyPress (key (juce::KeyPress::tabKey)));
    EXPECT_TRUE (control (content, timeDial).hasKeyboardFocus (false));

    for (const auto next : { dampingDial, freezeButton, spaceDial, mixDial })
    {
        peer->handleKeyPress (key (juce::KeyPress::tabKey));
        EXPECT_TRUE (control (content, next).hasKeyboardFocus (false)) << next;
    }

    // On a focused dial, Up is the dial's; Cmd+Z reaches the editor and undoes it.
    control (content, mixDial).grabKeyboardFocus();
    auto& mixParameter = *processor.apvts.getParameter ("MIX");
    peer->handleKeyPress (key (juce::KeyPress::upKey));
    // Up adds one percent of MIX's 0..100 range, 0.01 in normalised terms.
    EXPECT_FLOAT_EQ (mixParameter.getValue(), 0.51f);
    peer->handleKeyPress (key ('Z', juce::ModifierKeys::commandModifier, 'z'));
    EXPECT_FLOAT_EQ (mixParameter.getValue(), 0.5f);

    // Return on the focused freeze button toggles it.
    control (content, freezeButton).grabKeyboardFocus();
    peer->handleKeyPress (key (juce::KeyPress::returnKey));
    EXPECT_TRUE (processor.loopParameter->get());
    // Detaches the editor from the window before the locals are destroyed.
    screen.window.removeChildComponent (&editor);
}

// What a screen reader finds in the editor, control by control.
TEST (EditorWindow, ScreenReaderTable)
{
    PluginProcessor processor;
    PluginEditor editor (processor);
    OnScreen screen (editor);
    // A normalised 0.1234 is 12.34 percent on TIME's range, shown as "12.3 %"; LOOP at 1 shows the
    // button as checked.
    processor.timeParameter->setValueNotifyingHost (0.1234f);
    processor.loopParameter->setValueNotifyingHost (1.0f);
    auto& content = contentOf (editor);

    struct Row
    {
        Control control;
        juce::AccessibilityRole role;
        const char* title;
        const char* value; // empty: no value interface
        bool checked;
    };
    const Row rows[] = {
        { timeDial, juce::AccessibilityRole::slider, "TIME", "12.3 %", false },
        { dampingDial, juce::AccessibilityRole::slider, "DAMPING", "50.0 %", false },
        { spaceDial, juce::AccessibilityRole::slider, "SPACE", "50.0 %", false },
        { mixDial, juce::AccessibilityRole::slider, "MIX", "50.0 %", false },
        { freezeButton, juce::AccessibilityRole::toggleButton, "LOOP", "", true },
    };
    for (const auto& row : rows)
    {
        auto* handler = control (content, row.control).getAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << row.title;
        EXPECT_EQ (handler->getRole(), row.role) << row.title;
        EXPECT_EQ (handler->getTitle(), row.title);
        EXPECT_EQ (handler->getCurrentState().isChecked(), row.checked) << row.title;
        const auto slider = row.role == juce::AccessibilityRole::slider;
        // Sliders expose neither toggle nor press actions, and the button exposes both; only
        // sliders have a value interface.
        EXPECT_EQ (handler->getActions().contains (juce::AccessibilityActionType::toggle), ! slider)
            << row.title;
        EXPECT_EQ (handler->getActions().contains (juce::AccessibilityActionType::press), ! slider)
            << row.title;
        auto* value = handler->getValueInterface();
        ASSERT_EQ (value != nullptr, slider) << row.title;
        if (slider)
        {
            EXPECT_EQ (value->getCurrentValueAsString(), row.value);
            EXPECT_EQ (value->getRange().getMinimumValue(), 0.0);
            EXPECT_EQ (value->getRange().getMaximumValue(), 100.0);
            EXPECT_EQ (value->getRange().getInterval(), 1.0);
        }
    }
    screen.window.removeChildComponent (&editor);
}

// A screen reader meets the editor as "Ossel" and moves through the controls in the Tab order.
TEST (EditorWindow, ScreenReaderTitleAndNavigationOrder)
{
    PluginProcessor processor;
    PluginEditor editor (processor);
    OnScreen screen (editor);
    auto* editorHandler = editor.getAccessibilityHandler();
    ASSERT_NE (editorHandler, nullptr);
    EXPECT_EQ (editorHandler->getTitle(), "Ossel");

    auto* contentHandler = contentOf (editor).getAccessibilityHandler();
    ASSERT_NE (contentHandler, nullptr);
    juce::StringArray order;
    for (auto* child : contentHandler->getChildren())
        order.add (child->getTitle());
    // A screen reader visits the controls in the same order as Tab, not in the order they appear
    // on screen.
    EXPECT_EQ (order.joinIntoString (" "), "TIME DAMPING LOOP SPACE MIX");
    screen.window.removeChildComponent (&editor);
}

TEST (EditorWindow, AllOpenEditorsShareOneLookAndFeel)
{
    PluginProcessor first, second;
    // No editor is open yet, so the default look and feel is not the editor's.
    EXPECT_FALSE (isEditorLnf (juce::LookAndFeel::getDefaultLookAndFeel()));
    auto a = std::make_unique<PluginEditor> (first);
    // The first editor installs its look and feel as the default, and the second reuses that same
    // object.
    auto* shared = &juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_TRUE (isEditorLnf (*shared));
    auto b = std::make_unique<PluginEditor> (second);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared);
    EXPECT_EQ (&b->getLookAndFeel(), shared);

    a.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared) << "the other editor keeps it";
    b.reset();
    // The default is restored only once the last open editor closes, and a new editor installs it
    // again.
    EXPECT_FALSE (isEditorLnf (juce::LookAndFeel::getDefaultLookAndFeel()));

    PluginEditor reopened (first);
    EXPECT_TRUE (isEditorLnf (juce::LookAndFeel::getDefaultLookAndFeel()));
}
