/*
 * Keeps `state` in step with the parameter through the attachment's callback, where any value
 * other than exactly 0 counts as on. A mouse press, a bare Return and the screen reader's actions
 * all go through toggle(), which sets the opposite value as one undo step. The icon outline is
 * fitted to the bounds in resized, shrunk on press and refitted on release. paint picks the fill
 * colour from `state` and keyboard focus.
 */
#include "FreezeButton.h"
#include "BinaryData.h"
#include "MyColours.h"

FreezeButton::FreezeButton (juce::RangedAudioParameter& parameterToControl,
                            juce::UndoManager* undoManagerToUse)
    : parameter (parameterToControl)
    , attachment (*this, parameter, undoManagerToUse,
                  [this] (float newValue) { state = ! juce::exactlyEqual (newValue, 0.0f); })
{
    setWantsKeyboardFocus (true);
    setTitle (parameter.getName (8));
    setColour (onColourId, MyColours::orange);
    setColour (offColourId, MyColours::midGrey);
    setColour (focusColourId, MyColours::midGrey.brighter (0.25f));

    // Only the icon's outline is kept: the button fills it in its own colours.
    if (const auto icon = juce::Drawable::createFromImageData (
            BinaryData::LoopIcon_svg, static_cast<size_t> (BinaryData::LoopIcon_svgSize)))
        iconPath = icon->getOutlineAsPath();

    // Sets `state` from the parameter before the first paint.
    attachment.sendInitialUpdate();
}

FreezeButton::~FreezeButton() = default;

void FreezeButton::toggle() { attachment.setAsOneStep (state ? 0.0f : 1.0f); }

std::unique_ptr<juce::AccessibilityHandler> FreezeButton::createAccessibilityHandler()
{
    // A screen reader reads the on/off state; pressing or toggling it is one toggle.
    class Handler : public juce::AccessibilityHandler
    {
    public:
        explicit Handler (FreezeButton& buttonToWrap)
            : juce::AccessibilityHandler (buttonToWrap, juce::AccessibilityRole::toggleButton,
                                          actionsOf (buttonToWrap))
            , button (buttonToWrap)
        {
        }

        juce::AccessibleState getCurrentState() const override
        {
            const auto checkable = juce::AccessibilityHandler::getCurrentState().withCheckable();
            return button.state ? checkable.withChecked() : checkable;
        }

    private:
        static juce::AccessibilityActions actionsOf (FreezeButton& b)
        {
            const auto toggle = [&b] { b.toggle(); };
            return juce::AccessibilityActions()
                .addAction (juce::AccessibilityActionType::press, toggle)
                .addAction (juce::AccessibilityActionType::toggle, toggle);
        }

        FreezeButton& button;
    };

    return std::make_unique<Handler> (*this);
}

void FreezeButton::fitIcon()
{
    // Scales the path as it stands to fill iconArea, keeping its proportions; this is what undoes
    // the press's shrink in mouseUp.
    iconPath.applyTransform (iconPath.getTransformToScaleToFit (iconArea, true));
}

void FreezeButton::mouseDown (const juce::MouseEvent&)
{
    toggle();
    // Pressed, the icon shrinks slightly until the release.
    const auto centre = iconArea.getCentre();
    iconPath.applyTransform (juce::AffineTransform::scale (0.95f, 0.95f, centre.x, centre.y));
    repaint();
}

void FreezeButton::mouseUp (const juce::MouseEvent&)
{
    fitIcon();
    repaint();
}

bool FreezeButton::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                           | juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;
    // Only a bare Return counts: testFlags is true if any listed modifier is held, so Shift+Return
    // or Cmd+Return go on to the parent.
    if (key.getKeyCode() == juce::KeyPress::returnKey && ! key.getModifiers().testFlags (modifiers))
    {
        toggle();
        return true;
    }
    return false;
}

void FreezeButton::focusGained (FocusChangeType) { repaint(); }
void FreezeButton::focusLost (FocusChangeType) { repaint(); }

void FreezeButton::resized()
{
    iconArea = getLocalBounds().toFloat();
    fitIcon();
}

void FreezeButton::paint (juce::Graphics& g)
{
    // When on, the icon always takes the on colour; when off, the lighter focus colour shows
    // keyboard focus.
    g.setColour (
        findColour (state ? onColourId : (hasKeyboardFocus (true) ? focusColourId : offColourId)));
    g.fillPath (iconPath);
}
