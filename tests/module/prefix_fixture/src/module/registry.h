// The module's own header: including it by its folder is right.
