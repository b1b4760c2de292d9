// The skin manager lands here.
