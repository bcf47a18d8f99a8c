// Click a figure to see its picture at full size; click again to shrink it.
(function () {
  "use strict";
  var figures = document.querySelectorAll("figure");
  for (var i = 0; i < figures.length; i++) {
    figures[i].addEventListener("click", function () {
      this.classList.toggle("zoomed");
    });
  }
})();
