// Hints in empty fields drawn dimmer than typed text in every theme: a style
// sheet's text colour also becomes the hint's colour, so an empty filter
// field would look like an active filter.
#pragma once

class QApplication;

namespace tarkvel {

// Watches every line edit of `app` from now on (once per application) and
// gives its hint the text colour at half strength, as Qt's own palette does.
void dim_placeholders(QApplication* app);

}  // namespace tarkvel
