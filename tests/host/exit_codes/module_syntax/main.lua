require("broken")
function Start() end
function Update() host.exit(0) end

function Stop() end
