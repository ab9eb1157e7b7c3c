;;; probex-dape.el --- dape configurations for Kyra 8051 chips  -*- lexical-binding: t -*-

;;; Commentary:

;; Debugging SDCC C programs on Kyra 8051 chips with dape (Emacs 29.1 or
;; later) through probexdap, the Probex debug adapter.  Load this file from
;; your init file, e.g. (load "~/.emacs.d/probex-dape.el"), then
;; M-x dape RET probex RET.  On dape's prompt, options after the name
;; override the configuration: probex :mcu "KYRAM1", or probex-attach.
;;
;; probexdap is on PATH once the Debian package is installed
;; (/usr/bin/probexdap); for another one, set `probex-dape-command'.
;; The program is build/app.ihx below the project (`dape-cwd'), compiled
;; with sdcc --debug so its .cdb lies beside it.

;;; Code:

(defvar probex-dape-command "probexdap"
  "The probexdap program: a name on PATH or a full path.")

(defun probex-dape--program ()
  "The program to debug: build/app.ihx below the project."
  (expand-file-name "build/app.ihx" (dape-cwd)))

(defun probex-dape--source-dirs ()
  "The folders of the C sources: the project's."
  (vector (expand-file-name (dape-cwd))))

(with-eval-after-load 'dape
  (dolist (config
           `((probex
              modes (c-mode c-ts-mode)
              command ,probex-dape-command
              command-args ("--stdio")
              ;; The driver keeps its Flash Download settings below the
              ;; current folder: the project's.
              command-cwd dape-command-cwd
              :type "probex"
              :request "launch"
              :program probex-dape--program
              :mcu "KYRAM2"
              :sourceDirs probex-dape--source-dirs
              :stopOnEntry t)
             ;; The virtual probe: start probexsim --endpoint with this path.
             (probex-virtual
              modes (c-mode c-ts-mode)
              command ,probex-dape-command
              command-args ("--stdio")
              command-cwd dape-command-cwd
              command-env (:PROBEX_VIRTUAL "/tmp/probex/sim-vid_1d7f&pid_0002")
              :type "probex"
              :request "launch"
              :program probex-dape--program
              :mcu "KYRAM1"
              :sourceDirs probex-dape--source-dirs
              :stopOnEntry t)
             (probex-attach
              modes (c-mode c-ts-mode)
              command ,probex-dape-command
              command-args ("--stdio")
              command-cwd dape-command-cwd
              :type "probex"
              :request "attach"
              :program probex-dape--program
              :mcu "KYRAM2"
              :sourceDirs probex-dape--source-dirs)))
    (setf (alist-get (car config) dape-configs) (cdr config))))

(provide 'probex-dape)
;;; probex-dape.el ends here
