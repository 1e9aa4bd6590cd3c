// Fixture: a call pointing down, which the link check must accept.
int Low();
int High() { return 1; }
int Both() { return Low() + High(); }
