# Tests of the window: headless layouts and behaviour (painting into images), and the editor
# inside the framework's wrapper with the host's notifications counted.
plv_add_test(editor_ViewLayouts SOURCES ViewLayoutsTest.cpp LIBS plv_editor plv_juce_aax JUCE)
plv_add_test(editor_ViewBehaviour SOURCES ViewBehaviourTest.cpp LIBS plv_editor plv_juce_aax JUCE)
