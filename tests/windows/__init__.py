"""The Windows release under Wine: the ZIP, the shared prefix, the installer."""
