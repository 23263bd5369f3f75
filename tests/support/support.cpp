// Anchor of the test-support library; each helper lives in its own file beside this one.
