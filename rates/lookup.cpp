// implemented in the rates work
