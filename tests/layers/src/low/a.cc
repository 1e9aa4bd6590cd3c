// Fixture: a call pointing up, which the link check must find.
int High();
int Low() { return High(); }
