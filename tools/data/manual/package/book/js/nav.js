// Page turning with the arrow keys, and the current page marked in the
// table of contents.
(function () {
  "use strict";
  document.addEventListener("keydown", function (event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    var tag = (event.target && event.target.tagName) || "";
    if (tag === "INPUT" || tag === "TEXTAREA") return;
    var rel = event.key === "ArrowLeft" ? "prev" : event.key === "ArrowRight" ? "next" : null;
    if (!rel) return;
    var link = document.querySelector('.pager a[rel="' + rel + '"]');
    if (link) window.location.href = link.href;
  });
  var here = window.location.pathname.split("/").pop();
  var links = document.querySelectorAll(".toc a");
  for (var i = 0; i < links.length; i++) {
    if (links[i].getAttribute("href").split("/").pop() === here) {
      links[i].classList.add("current");
    }
  }
})();
