"""The Debian package played under a virtual X server."""
