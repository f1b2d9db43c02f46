#include "FreezeButton.h"
#include "BinaryData.h"
#include "MyColours.h"

FreezeButton::FreezeButton (juce::RangedAudioParameter& parameterToControl,
                            juce::UndoManager* undoManager)
    : parameter (parameterToControl)
    , attachment (
          parameter,
          [this] (float newValue)
          {
              state = ! juce::exactlyEqual (newValue, 0.0f);
              repaint();
          },
          undoManager)
{
    setWantsKeyboardFocus (true);
    setColour (0, MyColours::orange);
    setColour (1, MyColours::midGrey);
    setColour (2, MyColours::midGrey.brighter (0.25f));

    // Only the icon's outline is kept: the button fills it in its own colours.
    if (const auto icon = juce::Drawable::createFromImageData (
            BinaryData::LoopIcon_svg, static_cast<size_t> (BinaryData::LoopIcon_svgSize)))
        iconPath = icon->getOutlineAsPath();

    attachment.sendInitialUpdate();
}

FreezeButton::~FreezeButton() = default;

void FreezeButton::toggle() { attachment.setValueAsCompleteGesture (state ? 0.0f : 1.0f); }

void FreezeButton::fitIcon()
{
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
    g.setColour (findColour (state ? 0 : (hasKeyboardFocus (true) ? 2 : 1)));
    g.fillPath (iconPath);
}
