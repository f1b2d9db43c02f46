#include "ControlAttachment.h"
#include "ParameterChange.h"

ControlAttachment::ControlAttachment (juce::Component& control,
                                      juce::RangedAudioParameter& parameterToControl,
                                      juce::UndoManager* undoManagerToUse,
                                      std::function<void (float)> show)
    // Steps go into the undo history from the control itself, one for each gesture: handed to
    // the framework, every value set during a drag would be one.
    : juce::ParameterAttachment (
        parameterToControl,
        [&control, show = std::move (show)] (float newValue)
        {
            show (newValue);
            control.repaint();
            if (auto* handler = control.getAccessibilityHandler())
                handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
        },
        nullptr)
    , parameter (parameterToControl)
    , undoManager (undoManagerToUse)
{
}

ControlAttachment::~ControlAttachment() = default;

void ControlAttachment::setAsOneStep (float newValue)
{
    const auto normalisedBefore = parameter.getValue();
    setValueAsCompleteGesture (newValue);
    ParameterChange::record (undoManager, parameter, normalisedBefore);
}

void ControlAttachment::endGestureAsOneStep (float normalisedBefore)
{
    endGesture();
    ParameterChange::record (undoManager, parameter, normalisedBefore);
}
