#pragma once

// What the crop editor asks of the note that opened it: Done reads the editor's crop and hands
// it to the photo list; Cancel leaves the photo as it was. Both end the crop. Main thread.
class PhotoEditorOwner
{
public:
    virtual ~PhotoEditorOwner() = default;
    virtual void doneEditingPhoto() = 0;
    virtual void cancelEditingPhoto() = 0;
};
