#pragma once
// What the main dialog asks of the Command page beyond the broadcast:
// before a project is saved, the page's radio choices go into the model.
// The Command page implements it; tests put a double in its place.

class IDvdMenuCommandPage {
public:
    virtual ~IDvdMenuCommandPage() = default;
    virtual void StoreChoices() = 0;
};
