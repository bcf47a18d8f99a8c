// Night mode: switches the alternate style sheet and remembers the choice.
(function () {
  "use strict";
  var KEY = "velmarra-manual-night";
  function apply(on) {
    var sheets = document.querySelectorAll('link[rel~="stylesheet"][title="night"]');
    for (var i = 0; i < sheets.length; i++) sheets[i].disabled = !on;
  }
  var on = false;
  try { on = window.localStorage.getItem(KEY) === "1"; } catch (e) { /* storage may be off */ }
  apply(on);
  var button = document.getElementById("theme-toggle");
  if (!button) return;
  button.addEventListener("click", function () {
    on = !on;
    apply(on);
    try { window.localStorage.setItem(KEY, on ? "1" : "0"); } catch (e) { /* ignore */ }
  });
})();
