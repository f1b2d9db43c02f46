// The built module's editor in a real top-level window on the X display (Xvfb), driven by real
// pointer and key events from the X server (xdotool), as a user in a DAW would drive it.
#include "GuiEnvironment.h"
#include "HostedPluginTest.h"
#include "PluginLoader.h"

#include <gtest/gtest.h>

namespace
{
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs a command while the message loop goes on, as a DAW's would while the user acts.
bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, 0))
        return false;
    for (int waited = 0; process.isRunning() && waited < 10000; waited += 5)
        pump (5);
    return ! process.isRunning() && process.getExitCode() == 0;
}

// Real X input: xdotool sends it through the X server's test extension.
void xdotool (const juce::String& arguments)
{
    ASSERT_TRUE (run (juce::StringArray::fromTokens ("xdotool " + arguments, false))) << arguments;
    // For the last events to arrive and be handled.
    pump (200);
}

// The plug-in's editor as the only content of a top-level window at the screen's origin, which
// follows the editor's size as the plug-in asks the host for it.
struct HostWindow : juce::Component, juce::ComponentListener
{
    explicit HostWindow (juce::AudioProcessorEditor& editorToShow)
        : editor (editorToShow)
    {
        addAndMakeVisible (editor);
        editor.addComponentListener (this);
        setBounds (editor.getLocalBounds());
        addToDesktop (0);
        setVisible (true);
        toFront (true);
    }
    ~HostWindow() override
    {
        editor.removeComponentListener (this);
        removeChildComponent (&editor);
        removeFromDesktop();
    }
    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        setSize (editor.getWidth(), editor.getHeight());
    }

    juce::AudioProcessorEditor& editor;
};

class RealWindow : public HostedPluginTest
{
protected:
    void SetUp() override
    {
        HostedPluginTest::SetUp();
        if (HasFatalFailure())
            return;
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<HostWindow> (*editor);
        pump (1000);
    }

    void TearDown() override
    {
        window.reset();
        editor.reset();
        plugin.reset();
    }

    // Drags the editor's corner resizer (18 x 18 at the bottom right) so that the corner moves
    // to the given screen point.
    void dragCornerTo (int x, int y)
    {
        const auto grabX = editor->getWidth() - 6, grabY = editor->getHeight() - 6;
        xdotool ("mousemove " + juce::String (grabX) + " " + juce::String (grabY)
                 + " mousedown 1 mousemove " + juce::String (grabX + 20) + " "
                 + juce::String (grabY + 20) + " mousemove " + juce::String (x - 6) + " "
                 + juce::String (y - 6) + " mouseup 1");
    }

    void screenshot (const char* name)
    {
        const auto folder = juce::File (OSSEL_SCREENSHOTS);
        folder.createDirectory();
        EXPECT_TRUE (run (
            { "import", "-window", "root", "-crop",
              juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight()) + "+0+0",
              "+repage", folder.getChildFile (name).getFullPathName() }));
    }

    float value (const char* name)
    {
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (64) == name)
                return parameter->getValue();
        ADD_FAILURE() << name;
        return -1.0f;
    }

    // Waits (running the message loop) for a parameter to reach a normalised value, so that a
    // busy machine does not make the test flaky.
    ::testing::AssertionResult becomes (const char* name, float expected)
    {
        for (int waited = 0; waited < 3000 && std::abs (value (name) - expected) > 1.0e-4f;
             waited += 20)
            pump (20);
        if (std::abs (value (name) - expected) <= 1.0e-4f)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << name << " is " << value (name) << ", not " << expected;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<HostWindow> window;
};
} // namespace

TEST_F (RealWindow, CornerResizerScalesWithinLimitsAtAFixedAspect)
{
    EXPECT_EQ (editor->getWidth(), 350);
    EXPECT_EQ (editor->getHeight(), 460);
    screenshot ("editor-1x.png");

    struct Case
    {
        int x, y, width, height;
        const char* screenshot;
    };
    const Case cases[] = {
        { 525, 690, 525, 690, "editor-1.5x.png" }, { 700, 920, 700, 920, "editor-2x.png" },
        { 1000, 1000, 700, 920, nullptr },         { 100, 100, 350, 460, nullptr },
        { 450, 460, 450, 591, nullptr },
    };
    for (const auto& c : cases)
    {
        dragCornerTo (c.x, c.y);
        EXPECT_NEAR (editor->getWidth(), c.width, 2) << c.x << ", " << c.y;
        EXPECT_NEAR (editor->getHeight(), editor->getWidth() * 460.0 / 350.0, 1.5)
            << c.x << ", " << c.y;
        EXPECT_NEAR (editor->getHeight(), c.height, 3) << c.x << ", " << c.y;
        EXPECT_EQ (window->getWidth(), editor->getWidth());
        if (c.screenshot != nullptr)
            screenshot (c.screenshot);
    }
}

TEST_F (RealWindow, ClicksTabAndKeysReachTheControls)
{
    struct Step
    {
        const char* input;
        const char* id;
        float value;
    };
    const Step steps[] = {
        // A click on an empty spot gives the content the focus; Tab then enters at TIME.
        { "mousemove 20 420 click 1 key Tab Up", "TIME", 0.51f },
        // Tab follows TIME, DAMPING, freeze, SPACE, MIX.
        { "key Tab Up Up", "DAMPING", 0.52f },
        { "key Tab Return", "LOOP", 1.0f },
        { "key Tab Down", "SPACE", 0.49f },
        { "key Tab 7 5 Return", "MIX", 0.75f },
        // Cmd (Ctrl here) + Z undoes the last change, Cmd + Shift + Z redoes it.
        { "key ctrl+z", "MIX", 0.5f },
        { "key ctrl+shift+z", "MIX", 0.75f },
        // A press on the freeze button (centred, 316 to 364 down) toggles it; a drag on a dial
        // moves it.
        { "mousemove 175 340 click 1", "LOOP", 0.0f },
        { "mousemove 65 100 mousedown 1 mousemove 65 90 mousemove 65 80 mouseup 1", "TIME", 0.71f },
    };
    for (const auto& step : steps)
    {
        xdotool (step.input);
        EXPECT_TRUE (becomes (step.id, step.value)) << step.input;
    }
    EXPECT_EQ (juce::Desktop::getMousePosition(), juce::Point<int> (65, 100))
        << "after a drag the pointer is back where it was pressed";
}

// Gestures as fast as xdotool types them, with nothing waited for in between: each one is one
// undo step, and undo and redo act on the newest.
TEST_F (RealWindow, GesturesInQuickSuccessionAreEachOneUndoStep)
{
    // TIME: Up three times (51, 52, 53), then 60 typed; two undos lead back to 52.
    xdotool ("mousemove 20 420 click 1 key Tab Up Up Up 6 0 Return ctrl+z ctrl+z");
    EXPECT_TRUE (becomes ("TIME", 0.52f));
    xdotool ("key ctrl+shift+z");
    EXPECT_TRUE (becomes ("TIME", 0.53f));

    // A drag on TIME right after a press on the freeze button: two steps, newest first.
    xdotool ("mousemove 175 340 click 1 mousemove 65 100 mousedown 1 mousemove 65 90 mousemove 65 "
             "80 mouseup 1 key ctrl+z");
    EXPECT_TRUE (becomes ("TIME", 0.53f));
    EXPECT_TRUE (becomes ("LOOP", 1.0f));
    xdotool ("key ctrl+z");
    EXPECT_TRUE (becomes ("LOOP", 0.0f));
    xdotool ("key ctrl+shift+z ctrl+shift+z");
    EXPECT_TRUE (becomes ("LOOP", 1.0f));
    EXPECT_TRUE (becomes ("TIME", 0.73f));
}
