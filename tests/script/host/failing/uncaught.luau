-- script_run must exit 1: an error nobody catches, raised after a wait.
task.wait(0.1)
error("uncaught on purpose")
