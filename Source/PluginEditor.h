#pragma once

#include "EditorContent.h"
#include "EditorLnf.h"
#include "PluginProcessor.h"

// The plug-in's window: the content at its 350 x 460 design size, scaled as a whole by the
// corner resizer up to twice that, with undo and redo on Cmd+Z and Cmd+Shift+Z.
class PluginEditor : public juce::AudioProcessorEditor
{
public:
    // The one look and feel of the process, shared by all open editors.
    class SharedLnf
    {
    public:
        SharedLnf();
        ~SharedLnf();

        EditorLnf lnf;

    private:
        JUCE_DECLARE_NON_COPYABLE (SharedLnf)
    };

    explicit PluginEditor (PluginProcessor& processorToEdit);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    juce::UndoManager* undoManager;
    EditorContent content;
    // After the content, as it may be: no control reads the look and feel while it is made or
    // destroyed (the framework asks for the default one only to paint and lay out).
    juce::SharedResourcePointer<SharedLnf> sharedLnf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
