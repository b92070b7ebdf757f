#pragma once

class QAction;
class QString;

// A menu receiver that answers commands from a table of its own rather than by the names of its
// methods: MenuRouter asks it first, and looks at its methods only for commands it does not take.
// Main thread.
class MenuCommandTable
{
public:
    virtual ~MenuCommandTable() = default;

    // Whether it takes the command ("ffwdPressed:") now.
    virtual bool takesCommand(const QString &command) const = 0;
    // Whether the item of a command it takes is enabled; may set the item's check mark and title.
    virtual bool validateCommand(QAction *item) = 0;
    // Runs the item's command; false when it could not.
    virtual bool runCommand(QAction *item) = 0;
};
