// Writes PNG pictures of the editor's controls in each of their states, at twice their size, on
// the editor's background: ossel-snapshots OUTPUT_FOLDER. Needs an X display (focus does).
#include "Dial.h"
#include "EditorLnf.h"
#include "FreezeButton.h"
#include "MyColours.h"
#include "PluginProcessor.h"
#include "XSupport.h"

#include <iostream>

namespace
{
// Every picture is drawn at this factor, so the 80 by 96 dial becomes a 160 by 192 PNG.
constexpr float scale = 2.0f;

bool save (juce::Component& component, const juce::File& file)
{
    // The size is rounded after scaling, and the image starts cleared.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float)component.getWidth() * scale),
                       juce::roundToInt ((float)component.getHeight() * scale), true);
    {
        // The Graphics is scoped so it is released before the image is encoded.
        juce::Graphics g (image);
        g.fillAll (MyColours::black);
        g.addTransform (juce::AffineTransform::scale (scale));
        // This paints children too, and the true ignores the component's alpha level.
        component.paintEntireComponent (g, true);
    }
    // A FileOutputStream writes after any existing content, so an old PNG is removed first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: ossel-snapshots OUTPUT_FOLDER" << std::endl;
        return 2;
    }
    // A relative argument is taken from the working directory; an existing folder counts as
    // success.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "ossel-snapshots: cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    // This must come before the JUCE initialiser opens the display.
    prepareXForJuce();
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    EditorLnf lnf;
    // Controls made below pick this look up; it is cleared before lnf goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);

    PluginProcessor processor;
    auto& time = *processor.apvts.getParameter ("TIME");
    auto& loop = *processor.apvts.getParameter ("LOOP");
    auto ok = true;
    {
        Dial dial (time, nullptr, MyColours::red);
        FreezeButton button (loop, nullptr);
        dial.setBounds (0, 0, 80, 96);
        button.setBounds (100, 0, 48, 48);

        juce::Component window;
        window.setBounds (100, 100, 200, 120);
        window.addAndMakeVisible (dial);
        window.addAndMakeVisible (button);
        // The window must be on the desktop for the keyboard focus grabs below to work.
        window.addToDesktop (0);
        window.setVisible (true);

        const auto shoot = [&] (juce::Component& c, const char* name)
        {
            const auto file = folder.getChildFile (name);
            // save runs even after an earlier failure, so every file is attempted.
            ok = save (c, file) && ok;
            std::cout << file.getFullPathName() << std::endl;
        };
        // Values are in the parameter's own range and become dial-0, dial-50 and dial-100.
        for (const auto value : { 0.0f, 50.0f, 100.0f })
        {
            time.setValueNotifyingHost (time.convertTo0to1 (value));
            shoot (dial, ("dial-" + juce::String (static_cast<int> (value)) + ".png").toRawUTF8());
        }
        // The focused and editing shots both show the middle value.
        time.setValueNotifyingHost (time.convertTo0to1 (50.0f));
        dial.grabKeyboardFocus();
        shoot (dial, "dial-focused.png");
        dial.keyPressed (juce::KeyPress ('7', {}, '7'));
        shoot (dial, "dial-editing.png");

        shoot (button, "freeze-off.png");
        button.grabKeyboardFocus();
        shoot (button, "freeze-focused.png");
        // 1.0 is the top of the normalised range.
        loop.setValueNotifyingHost (1.0f);
        shoot (button, "freeze-on.png");
        window.removeFromDesktop();
    }
    // lnf is destroyed when main returns, so it must stop being the default first.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return ok ? 0 : 1;
}
