-- A module that only the assets pack has.
return { answer = 42 }
