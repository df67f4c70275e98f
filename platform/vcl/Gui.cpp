// Forms and controls on Qt Widgets.
