// Windows land here.
